import os
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import Template

class Candidate(NamedTuple):
    subject: str
    score: int
    pairs: int
    level: int
    finger: int
    impression: int

class EnrollResult(NamedTuple):
    impression: int
    quality: int
    replaced: int
    check_score: int
    minutiae: int

class Verification(NamedTuple):
    matched: bool
    score: int
    pairs: int
    finger: int
    impression: int
    compared: int

class Impression(NamedTuple):
    subject: str
    finger: int
    impression: int
    quality: int
    minutiae: int
    enrolled_at: int
    order: int
    source: str

class Gallery:
    path: str
    def __init__(self, path: Union[str, os.PathLike[str]], *, create: bool = ..., read_only: bool = ...) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> Gallery: ...
    def __exit__(self, *exc: object) -> None: ...
    def __len__(self) -> int: ...
    def counts(self) -> Tuple[int, int, int]: ...
    @property
    def settings(self) -> Tuple[int, int, int]: ...
    def set_settings(self, max_impressions: int, quality_threshold: int, check_level: int) -> None: ...
    def enroll(self, subject: str, sample: Any, *, finger: int = ..., check: bool = ..., replace_worst: bool = ...,
               source: Optional[str] = ..., quality: Optional[int] = ...) -> EnrollResult: ...
    def identify(self, probe: Any, top: int = ..., *, finger: int = ..., threads: int = ..., level: int = ...,
                 prefilter: int = ...) -> List[Candidate]: ...
    def identify_counted(self, probe: Any, top: int = ..., *, finger: int = ..., threads: int = ..., level: int = ...,
                         prefilter: int = ...) -> Tuple[List[Candidate], int]: ...
    def verify(self, subject: str, probe: Any, *, finger: int = ..., level: int = ...) -> Verification: ...
    def remove(self, subject: str, finger: int = ..., impression: int = ...) -> int: ...
    def impressions(self, subject: Optional[str] = ...) -> List[Impression]: ...
    def subjects(self) -> List[str]: ...
    def template(self, subject: str, finger: int, impression: int) -> Template: ...
    def templates(self) -> Iterator[Tuple[Impression, Template]]: ...
