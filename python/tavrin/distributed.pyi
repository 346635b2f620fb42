import os
from typing import Any, Iterable, List, Sequence, Union

from . import Candidate

def shard(src_gallery: Union[str, os.PathLike[str]], n: int, out_dir: Union[str, os.PathLike[str]], *,
          prefix: str = ...) -> List[str]: ...
def identify(client: Any, shard_paths: Sequence[Union[str, os.PathLike[str]]], probes: Iterable[Any], top: int = ..., *,
             finger: int = ..., level: int = ..., prefilter: int = ..., threads: int = ...,
             batch: int = ...) -> List[List[Candidate]]: ...
def identify_local(shard_paths: Sequence[Union[str, os.PathLike[str]]], probes: Iterable[Any], top: int = ...,
                   **options: int) -> List[List[Candidate]]: ...

class ShardCache:
    opened: int
    def paths(self) -> List[str]: ...
    def clear(self) -> None: ...
