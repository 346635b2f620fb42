"""The one exception class of the package."""


class Error(Exception):
    """A failure reported by the library.

    Attributes:
        code: the library's result code (an ``int``), e.g. 512.
        name: the code's symbolic name, e.g. ``"TAVRIN_ERR_EXTRACTION"`` (gallery codes are
            named ``"TAVRIN_GALLERY_ERR_..."``).
        domain: ``"tavrin"`` for the codes of the scanner-level interface, ``"gallery"`` for
            those of the gallery interface (the two tables overlap in their numbers).
        message: a one-line description.
    """

    def __init__(self, code: int, name: str, message: str, domain: str = "tavrin") -> None:
        super().__init__(code, name, message, domain)
        self.code = code
        self.name = name
        self.message = message
        self.domain = domain

    def __str__(self) -> str:
        return f"{self.message} ({self.name}, {self.code})"

    def __reduce__(self):
        # Errors cross process boundaries (Dask workers) intact.
        return (type(self), (self.code, self.name, self.message, self.domain))
