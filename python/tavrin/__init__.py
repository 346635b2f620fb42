"""Fingerprint templates, comparison, quality, segmentation and galleries.

The package calls the public C interfaces of libtavrin and libtavrin_gallery. Images are 8-bit
grey, 500 dpi, dark ridges on white, given as 2-D ``uint8`` numpy arrays (rows, columns), as
paths or as Pillow images::

    import tavrin
    a = tavrin.extract("101_1.pgm")
    b = tavrin.extract(numpy_array)
    m = tavrin.compare(a, b)          # Match(score=..., pairs=..., level=...)
    iso = a.to_iso()                  # ISO/IEC 19794-2:2005 record
    t = tavrin.Template.from_bytes(iso)

Every failure raises :class:`tavrin.Error` with the library's result code and its name. The
interpreter lock is released while the library works, so threads run comparisons and
identifications at the same time (the library serialises extraction and quality rating within
a process: use processes to extract on every core).
"""

from __future__ import annotations

import os
from typing import Any, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _tavrin
from ._errors import Error
from ._images import load_image

__all__ = [
    "Error",
    "Template",
    "Match",
    "MINUTIA_DTYPE",
    "extract",
    "compare",
    "quality",
    "segment",
    "load_image",
]

# Template types of the library.
_ANSI, _ISO, _FEATURE = 0, 1, 3
_FORMAT_NAMES = {_ANSI: "ansi", _ISO: "iso", _FEATURE: "feature"}

#: The fields of :attr:`Template.minutiae`: image column and row (pixels from the top left),
#: direction in 128 steps per full turn (2.8125 degrees each) from the +x axis towards +y
#: (downwards), and type 1 for a ridge ending, 0 for a bifurcation.
MINUTIA_DTYPE = np.dtype([("x", "<i4"), ("y", "<i4"), ("direction", "u1"), ("type", "u1")])

# FeatureTemplate layout: count at 13, half width and height at 14 and 16 (little-endian),
# capacity code at 19, minutiae of 4 bytes from 32.
_COUNT, _HALF_W, _HALF_H, _CAPACITY, _HEADER = 13, 14, 16, 19, 32


def _record_type(data: bytes) -> int:
    """Template type of data: a standard record by its signature (the ISO record states its
    length in four bytes at offset 8, the ANSI record in two), else a FeatureTemplate."""
    if len(data) >= 12 and data[:4] == b"FMR\0":
        if int.from_bytes(data[8:12], "big") == len(data):
            return _ISO
        if int.from_bytes(data[8:10], "big") == len(data):
            return _ANSI
        return _ISO  # the reader judges it
    return _FEATURE


def _looks_like_image(data: bytes) -> bool:
    """True for the start of an image file (PNM, PNG, TIFF, BMP). A FeatureTemplate has no
    signature of its own and an image's header bytes can pass its checks, so an image is
    never taken for one."""
    if len(data) >= 3 and data[0:1] == b"P" and b"1" <= data[1:2] <= b"6" and data[2:3] in (b" ", b"\t", b"\n", b"\r", b"#"):
        return True
    return data.startswith((b"\x89PNG\r\n\x1a\n", b"II*\0", b"MM\0*", b"BM"))


class Template:
    """A minutiae template.

    A template holds its bytes in the format it was made or read in (:attr:`format`) and
    converts through the library on demand. Templates are immutable, hashable by content and
    picklable.
    """

    __slots__ = ("_type", "_data", "_info", "_feature")

    def __init__(self, data: bytes, type_: int, info: Optional[Tuple[int, int, int, int, Optional[int]]] = None,
                 feature: Optional[bytes] = None) -> None:
        # Not for direct use: see extract() and Template.from_bytes().
        self._type = type_
        self._data = bytes(data)
        self._info = info
        self._feature = feature if feature is not None else (self._data if type_ == _FEATURE else None)

    @classmethod
    def from_bytes(cls, data: Union[bytes, bytearray, memoryview]) -> "Template":
        """A template from its bytes in any format: the library's FeatureTemplate, an ANSI
        INCITS 378-2004 or an ISO/IEC 19794-2:2005 record, told apart by their content.
        Raises :class:`Error` (``TAVRIN_ERR_BAD_ARGUMENT``) for bytes that do not read as a
        template, truncated ones included."""
        data = bytes(data)
        type_ = _record_type(data)
        if type_ == _FEATURE and _looks_like_image(data):
            raise Error(2, "TAVRIN_ERR_BAD_ARGUMENT", "these bytes are an image file, not a template")
        feature = _tavrin._convert(type_, data, _FEATURE, None)
        return cls(data, type_, None, feature)

    @classmethod
    def from_file(cls, path: Union[str, os.PathLike]) -> "Template":
        """:meth:`from_bytes` of a file's contents."""
        with open(path, "rb") as f:
            return cls.from_bytes(f.read())

    @property
    def format(self) -> str:
        """``"feature"``, ``"iso"`` or ``"ansi"``: the format the template was made or read in."""
        return _FORMAT_NAMES[self._type]

    @property
    def quality(self) -> Optional[int]:
        """Image quality 0..99 of an extracted template (``None`` when not rated or read from bytes)."""
        return None if self._info is None else self._info[4]

    @property
    def finger_position(self) -> Optional[int]:
        """Finger position given to :func:`extract` (``None`` for a template read from bytes)."""
        return None if self._info is None else self._info[2]

    def _feature_bytes(self) -> bytes:
        if self._feature is None:
            self._feature = _tavrin._convert(self._type, self._data, _FEATURE, None)
        return self._feature

    def __len__(self) -> int:
        """Number of minutiae."""
        return self._feature_bytes()[_COUNT]

    @property
    def minutiae(self) -> np.ndarray:
        """The minutiae as a structured array of :data:`MINUTIA_DTYPE` (x, y, direction, type)
        in the template's stored order; x and y are image columns and rows."""
        t = self._feature_bytes()
        n = t[_COUNT]
        out = np.zeros(n, dtype=MINUTIA_DTYPE)
        if n == 0:
            return out
        if t[_CAPACITY] == 62:
            raise Error(2, "TAVRIN_ERR_BAD_ARGUMENT", "compact 256-byte templates are not decoded")
        raw = np.frombuffer(t, dtype=np.uint8, count=4 * n, offset=_HEADER).reshape(n, 4).astype(np.int32)
        # Byte 0: direction in bits 7..1, type in bit 0; bytes 1, 2: low 8 bits of |x|, |y|;
        # byte 3: bit 7 x negative, bit 6 y negative, bits 5 and 4 add 256 to |x| and |y|.
        ax = raw[:, 1] + np.where(raw[:, 3] & 0x20, 256, 0)
        ay = raw[:, 2] + np.where(raw[:, 3] & 0x10, 256, 0)
        x = np.where(raw[:, 3] & 0x80, -ax, ax)
        y = np.where(raw[:, 3] & 0x40, -ay, ay)
        half_w = int.from_bytes(t[_HALF_W:_HALF_W + 2], "little")
        half_h = int.from_bytes(t[_HALF_H:_HALF_H + 2], "little")
        out["x"] = x + half_w
        out["y"] = y + half_h
        out["direction"] = raw[:, 0] >> 1
        out["type"] = raw[:, 0] & 1
        return out

    def to_bytes(self) -> bytes:
        """The template as the library's own FeatureTemplate record (``tavrin extract -o``)."""
        return self._feature_bytes()

    def to_iso(self) -> bytes:
        """The template as an ISO/IEC 19794-2:2005 record."""
        return self._record(_ISO)

    def to_ansi(self) -> bytes:
        """The template as an ANSI INCITS 378-2004 record."""
        return self._record(_ANSI)

    def _record(self, type_: int) -> bytes:
        if self._type == type_:
            return self._data
        info = self._info
        if info is not None and info[4] is None:  # not rated: the records state quality 0
            info = info[:4] + (0,)
        return _tavrin._convert(self._type, self._data, type_, info)

    # Content equality: the same format and bytes.
    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Template):
            return NotImplemented
        return self._type == other._type and self._data == other._data

    def __hash__(self) -> int:
        return hash((self._type, self._data))

    def __repr__(self) -> str:
        return f"<tavrin.Template {self.format}, {len(self)} minutiae, {len(self._data)} bytes>"

    def __getstate__(self):
        return (self._type, self._data, self._info, self._feature)

    def __setstate__(self, state) -> None:
        self._type, self._data, self._info, self._feature = state


class Match(NamedTuple):
    """Outcome of :func:`compare`.

    Attributes:
        score: the comparison score 0..9999 at the security level asked for.
        pairs: the number of paired minutiae of that comparison.
        level: the highest security level 1..9 at which the two templates match, 0 for none;
            ``m.level >= L`` is the decision at level L.
    """

    score: int
    pairs: int
    level: int


TemplateLike = Union[Template, bytes, bytearray, memoryview]


def _int_in(value: Any, low: int, high: int, what: str) -> int:
    """An integer argument within low..high, else the library's bad-argument error."""
    v = int(value)
    if not low <= v <= high:
        raise Error(2, "TAVRIN_ERR_BAD_ARGUMENT", f"{what} must be {low}..{high}, not {v}")
    return v


def _as_template(t: TemplateLike) -> Template:
    return t if isinstance(t, Template) else Template.from_bytes(t)


def extract(image: Any, *, finger: int = 0, rolled: bool = False, rate: bool = True) -> Template:
    """Extracts the minutiae template of a single-finger image.

    Args:
        image: a 2-D ``uint8`` array (rows, columns), a path or a Pillow image.
        finger: finger position code 0..255 written into the standard records.
        rolled: the image is a rolled impression (the records' impression type 1).
        rate: also rate the image (the quality the standard records state); rating runs
            the extractor a second time, so ``rate=False`` halves the cost when only
            comparisons are wanted (the records then state quality 0).

    Raises:
        Error: ``TAVRIN_ERR_BAD_ARGUMENT`` for an image of another dtype or shape, or an
            unreadable file; ``TAVRIN_ERR_EXTRACTION`` when no template can be extracted
            (an empty or blank image, for one).
    """
    finger = _int_in(finger, 0, 255, "the finger position")
    pixels = load_image(image)
    data = _tavrin._extract(pixels, _FEATURE, bool(rolled), finger)
    q = int(_tavrin._quality(pixels, 0 if rolled else 1)[0]) if rate else None
    info = (int(pixels.shape[1]), int(pixels.shape[0]), int(finger), 1 if rolled else 0, q)
    return Template(data, _FEATURE, info)


def compare(a: TemplateLike, b: TemplateLike, *, level: int = 5) -> Match:
    """Compares two templates (any formats) as the library's typed comparison does at a
    security level 1..9 (default 5, as ``tavrin match``): the first template's comparison
    with the second, and with the roles swapped when that finds no anchor or no match."""
    ta, tb = _as_template(a), _as_template(b)
    level = _int_in(level, 1, 9, "the security level")
    score, pairs, highest = _tavrin._compare(ta._type, ta._data, tb._type, tb._data, level)
    return Match(int(score), int(pairs), int(highest))


def quality(image: Any, *, two_finger: bool = False) -> Union[int, list]:
    """Image quality rating 0..99 of a single-finger image; with ``two_finger=True`` the
    list of ratings of the one or two fingers found in a two-finger image."""
    pixels = load_image(image)
    ratings = _tavrin._quality(pixels, 2 if two_finger else 1)
    return list(ratings) if two_finger else int(ratings[0])


def segment(image: Any, size: Union[int, Sequence[int]] = (500, 500), *,
            placements: bool = False) -> list:
    """Cuts the one or two fingers of a two-finger image out as upright images.

    Args:
        image: the two-finger image.
        size: the size of each finger image, ``(width, height)`` or one number for both;
            at least 100 and smaller than the image.
        placements: also give each finger's window in the source image.

    Returns:
        A list of one or two 2-D ``uint8`` arrays; with ``placements=True`` a list of
        ``(pixels, corners)`` pairs where ``corners`` is a 4 x 2 array of (x, y): top left,
        top right, bottom left, bottom right of the upright view.
    """
    if isinstance(size, (int, np.integer)):
        size = (size, size)
    width, height = (_int_in(v, 0, 65535, "a finger image size") for v in size)
    fingers = _tavrin._segment(load_image(image), width, height)
    return [tuple(f) for f in fingers] if placements else [f[0] for f in fingers]


if hasattr(_tavrin, "_gallery_open"):
    from ._gallery import Candidate, EnrollResult, Gallery, Impression, Verification  # noqa: E402

    __all__ += ["Gallery", "Candidate", "EnrollResult", "Impression", "Verification"]
