"""Galleries: 1:N identification and 1:1 verification over enrolled fingerprints."""

from __future__ import annotations

import os
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple, Union


from . import _tavrin

from ._errors import Error
from ._images import load_image


class Candidate(NamedTuple):
    """One subject of an identification's list.

    Attributes:
        subject: the subject's id.
        score: its best score (0..9999) over the impressions compared.
        pairs: the pair count of that comparison.
        level: the highest security level 1..9 the score passes, 0 for none.
        finger: finger position of the impression that gave the score.
        impression: that impression's number within its finger.
    """

    subject: str
    score: int
    pairs: int
    level: int
    finger: int
    impression: int


class EnrollResult(NamedTuple):
    """Outcome of :meth:`Gallery.enroll`: the impression number given (1..), the quality
    stored (-1 unknown), the impression given up for it (0 none), the best score against the
    finger's earlier impressions (with ``check=True``) and the template's minutia count."""

    impression: int
    quality: int
    replaced: int
    check_score: int
    minutiae: int


class Verification(NamedTuple):
    """Outcome of :meth:`Gallery.verify`."""

    matched: bool
    score: int
    pairs: int
    finger: int
    impression: int
    compared: int


class Impression(NamedTuple):
    """One enrolled impression (:meth:`Gallery.impressions`)."""

    subject: str
    finger: int
    impression: int
    quality: int
    minutiae: int
    enrolled_at: int
    order: int
    source: str


def _c_int(value: Any) -> int:
    """An integer argument as the gallery library takes it (32 bits, signed); the library
    judges the range."""
    v = int(value)
    if not -2**31 <= v < 2**31:
        raise Error(1, "TAVRIN_GALLERY_ERR_ARGUMENT", f"{v} is out of range", "gallery")
    return v


def _sample(sample: Any, quality: Optional[int] = None) -> tuple:
    """The extension's sample form: a template (Template or bytes of any format) or an image
    (array, path or Pillow image). Bytes are always taken as a template."""
    from . import Template

    if isinstance(sample, (bytes, bytearray, memoryview)):
        sample = Template.from_bytes(sample)
    if isinstance(sample, Template):
        q = sample.quality if quality is None else quality
        return ("template", sample._type, sample._data, -1 if q is None else _c_int(q))
    return ("image", load_image(sample))


class Gallery:
    """A gallery of enrolled fingerprints in one SQLite database file.

    Opening reads the whole gallery into memory; identification compares a probe with every
    impression on all cores. Any number of threads may identify at the same time (the
    interpreter lock is released meanwhile). Use as a context manager or call :meth:`close`.

    Args:
        path: the database file.
        create: create the file when it is absent (default).
        read_only: never write; enrolment and removal raise ``TAVRIN_GALLERY_ERR_READ_ONLY``.
    """

    def __init__(self, path: Union[str, os.PathLike], *, create: bool = True, read_only: bool = False) -> None:
        self.path = os.fspath(path)
        flags = (_tavrin.GALLERY_OPEN_CREATE if create and not read_only else 0) | (
            _tavrin.GALLERY_OPEN_READONLY if read_only else 0)
        self._g = _tavrin._Gallery(self.path, flags)

    def close(self) -> None:
        """Closes the gallery (waiting for calls running on other threads)."""
        self._g.close()

    @property
    def closed(self) -> bool:
        return self._g.closed

    def __enter__(self) -> "Gallery":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __len__(self) -> int:
        """Number of subjects."""
        return int(self._g.count()[0])

    def counts(self) -> Tuple[int, int, int]:
        """(subjects, fingers, impressions)."""
        return tuple(int(v) for v in self._g.count())  # type: ignore[return-value]

    @property
    def settings(self) -> Tuple[int, int, int]:
        """(max impressions per finger, enrolment quality threshold, enrolment check level)."""
        return tuple(self._g.settings())  # type: ignore[return-value]

    def set_settings(self, max_impressions: int, quality_threshold: int, check_level: int) -> None:
        """Stores new settings in the gallery."""
        self._g.set_settings(_c_int(max_impressions), _c_int(quality_threshold), _c_int(check_level))

    def enroll(self, subject: str, sample: Any, *, finger: int = 0, check: bool = False, replace_worst: bool = False,
               source: Optional[str] = None, quality: Optional[int] = None) -> EnrollResult:
        """Adds an impression of a subject's finger (the subject is created when new).

        Args:
            subject: the subject's id, 1..255 bytes of UTF-8.
            sample: an image (array, path, Pillow image; extracted and rated here) or a
                template (:class:`Template` or bytes of any format).
            finger: finger position 0..10 (0 unknown).
            check: refuse low-quality images and impressions that do not match the ones
                the finger holds.
            replace_worst: a full finger gives up its lowest-quality impression.
            source: a text kept with the impression (a file name).
            quality: the image quality of a template (default: the template's own, or unknown).

        Raises:
            Error: with the gallery's code (``TAVRIN_GALLERY_ERR_NO_FINGER``,
                ``..._LOW_QUALITY``, ``..._OTHER_FINGER``, ``..._FINGER_FULL``, ...).
        """
        flags = (_tavrin.GALLERY_ENROLL_CHECK if check else 0) | (
            _tavrin.GALLERY_ENROLL_REPLACE_WORST if replace_worst else 0)
        return EnrollResult(*self._g.enroll(subject, _c_int(finger), flags, source, _sample(sample, quality)))

    def identify(self, probe: Any, top: int = 10, *, finger: int = 0, threads: int = 0, level: int = 5,
                 prefilter: int = 0) -> List[Candidate]:
        """The best ``top`` subjects for a probe (image or template), best first: by score,
        then pair count, then subject enrolment order.

        Args:
            probe: an image or a template.
            top: K, 1..100000.
            finger: the probe's finger position 1..10 (compares only impressions of that
                position and of unknown position), 0 to compare every impression.
            threads: 0 for every core, else 1..1024.
            level: security level 1..9 of the role swap rule of each comparison.
            prefilter: 0 to compare all; 1..99 to compare only this percentage of the
                impressions, those nearest the probe by CC-vector distance.
        """
        return self.identify_counted(probe, top, finger=finger, threads=threads, level=level, prefilter=prefilter)[0]

    def identify_counted(self, probe: Any, top: int = 10, *, finger: int = 0, threads: int = 0, level: int = 5,
                         prefilter: int = 0) -> Tuple[List[Candidate], int]:
        """:meth:`identify` and the number of comparisons made."""
        rows, compared = self._g.identify(_sample(probe), _c_int(finger), _c_int(top), _c_int(threads), _c_int(level),
                                          _c_int(prefilter))
        return [Candidate(*r) for r in rows], int(compared)

    def verify(self, subject: str, probe: Any, *, finger: int = 0, level: int = 5) -> Verification:
        """Compares a probe with one subject's impressions (of ``finger`` and of unknown
        position, or all with finger 0) at a security level; the best impression decides."""
        return Verification(*self._g.verify(subject, _c_int(finger), _c_int(level), _sample(probe)))

    def remove(self, subject: str, finger: int = -1, impression: int = 0) -> int:
        """Removes one impression, a finger's impressions (``impression=0``) or the whole
        subject (``finger=-1``); returns the number of impressions removed."""
        return int(self._g.remove(subject, _c_int(finger), _c_int(impression)))

    def impressions(self, subject: Optional[str] = None) -> List[Impression]:
        """Every impression, or those of one subject, by subject enrolment order, finger and
        impression number."""
        return [Impression(*r) for r in self._g.list(subject)]

    def subjects(self) -> List[str]:
        """The subject ids in enrolment order."""
        seen: dict = {}
        for m in self._g.list(None):
            seen.setdefault(m[0], None)
        return list(seen)

    def template(self, subject: str, finger: int, impression: int):
        """The stored template of one impression (its FeatureTemplate)."""
        from . import Template

        feature, _record = self._g.template(subject, _c_int(finger), _c_int(impression))
        return Template.from_bytes(feature)

    def templates(self) -> Iterator[Tuple[Impression, Any]]:
        """(impression, template) for every impression, in listing order."""
        for m in self.impressions():
            yield m, self.template(m.subject, m.finger, m.impression)

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} subjects"
        return f"<tavrin.Gallery {self.path!r}, {state}>"
