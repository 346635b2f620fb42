"""Images from arrays, files and Pillow images."""

from __future__ import annotations

import os
from typing import Any

import numpy as np

from ._errors import Error

_BAD_ARGUMENT = (2, "TAVRIN_ERR_BAD_ARGUMENT")


def _bad(message: str) -> Error:
    return Error(_BAD_ARGUMENT[0], _BAD_ARGUMENT[1], message)


def _read_pgm(data: bytes, path: str) -> np.ndarray | None:
    """An 8-bit binary PGM (P5) as a 2-D array, or None when data is not one."""
    if not data.startswith(b"P5"):
        return None
    fields: list[int] = []
    i = 2
    n = len(data)
    while len(fields) < 3:
        while i < n and data[i : i + 1].isspace():
            i += 1
        if i < n and data[i : i + 1] == b"#":  # comment to the end of the line
            while i < n and data[i : i + 1] not in (b"\n", b"\r"):
                i += 1
            continue
        start = i
        while i < n and data[i : i + 1].isdigit():
            i += 1
        if start == i:
            raise _bad(f"{path}: malformed PGM header")
        fields.append(int(data[start:i]))
    i += 1  # the single whitespace byte before the pixels
    width, height, maxval = fields
    if maxval < 1 or maxval > 255:
        raise _bad(f"{path}: only 8-bit PGM images are read (maximum value {maxval})")
    if width < 1 or height < 1 or n - i < width * height:
        raise _bad(f"{path}: truncated PGM image ({width} x {height})")
    pixels = np.frombuffer(data, dtype=np.uint8, count=width * height, offset=i).reshape(height, width)
    if maxval != 255:
        pixels = (pixels.astype(np.uint32) * 255 // maxval).astype(np.uint8)
    return pixels.copy()


def load_image(source: Any) -> np.ndarray:
    """An 8-bit grey image as a 2-D ``uint8`` array (rows, columns).

    ``source`` is a numpy array (returned as it is; the library checks dtype and shape), a path
    (PGM is read directly; other formats through Pillow when it is installed, converted to
    8-bit grey) or a Pillow image.
    """
    if isinstance(source, np.ndarray):
        return source
    if isinstance(source, (str, bytes, os.PathLike)):
        path = os.fsdecode(source)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise _bad(f"{path}: {e.strerror}") from e
        pgm = _read_pgm(data, path)
        if pgm is not None:
            return pgm
        try:
            from PIL import Image
        except ImportError:
            raise _bad(f"{path}: not a PGM image, and Pillow is not installed to read other formats") from None
        try:
            with Image.open(path) as image:
                return np.asarray(image.convert("L")).copy()
        except (OSError, ValueError) as e:
            raise _bad(f"{path}: cannot read the image: {e}") from e
    if hasattr(source, "convert") and hasattr(source, "size"):  # a Pillow image
        return np.asarray(source.convert("L")).copy()
    raise _bad(f"an image must be a 2-D uint8 array, a path or a Pillow image, not {type(source).__name__}")
