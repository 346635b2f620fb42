class Error(Exception):
    code: int
    name: str
    message: str
    domain: str
    def __init__(self, code: int, name: str, message: str, domain: str = ...) -> None: ...
