"""Identification over a gallery split into shards on a Dask cluster.

A gallery too large for one machine is split into shards, each an ordinary gallery file
(:func:`shard`, or enrolled shard by shard). :func:`identify` sends the probes to the cluster;
each worker opens each shard it is given once and keeps it open for later calls (a cache per
worker process, keyed by the shard's path), identifies the probes against it on all the
worker's cores, and the per-shard lists are merged into the global top K::

    from dask.distributed import Client
    import tavrin, tavrin.distributed as td

    shards = td.shard("people.db", 4, "/shared/shards")
    with Client("scheduler:8786") as client:
        lists = td.identify(client, shards, probes, top=10)

The merged lists are exactly those of the single gallery, in the same order: by score, then
pair count, then subject enrolment order. For shards made by :func:`shard` the enrolment order
is the source gallery's (kept in a small file beside each shard, ``<shard>.order.json``); for
shards enrolled directly it is that of one gallery enrolled with the first shard's subjects,
then the second's, and so on (the order of ``shard_paths``).

Every worker must reach the shard files under the same path (shared storage). A worker lost
in the middle of a run is survived: Dask runs its tasks again on another worker, which opens
the shard itself.
"""

from __future__ import annotations

import json
import os
import threading
from typing import Any, Dict, Iterable, List, Sequence, Tuple

from . import Candidate, Gallery, Template, extract

__all__ = ["shard", "identify", "ShardCache"]

_ORDER_SUFFIX = ".order.json"


def shard(src_gallery: str | os.PathLike, n: int, out_dir: str | os.PathLike, *, prefix: str = "shard") -> List[str]:
    """Splits a gallery into ``n`` shard galleries ``<out_dir>/<prefix>-NNN.db``.

    Every impression of a subject goes to the same shard (subjects are dealt round in
    enrolment order), with its stored template, quality, source text and the gallery's
    settings, enrolled in the order the source enrolled them; so a shard scores each of its
    subjects exactly as the whole gallery does. Where a shard numbers an impression otherwise
    than the source (after removals), the source's number is kept beside the shard and
    reported.
    Existing shard files of the same names are replaced. Returns the shard paths.
    """
    n = int(n)
    if n < 1:
        raise ValueError("n must be at least 1")
    out_dir = os.fspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    paths = [os.path.join(out_dir, f"{prefix}-{i:03d}.db") for i in range(n)]
    for p in paths:
        for stale in (p, p + _ORDER_SUFFIX, p + "-journal", p + "-wal", p + "-shm"):
            if os.path.exists(stale):
                os.remove(stale)
    placed: Dict[str, Tuple[int, int]] = {}  # subject -> (shard, enrolment rank in the source)
    renumbered: Dict[str, List[List[int]]] = {}  # subject -> [finger, shard's number, source's number]
    with Gallery(src_gallery, create=False, read_only=True) as src:
        settings = src.settings
        shards = [Gallery(p) for p in paths]
        try:
            # Room for every impression a finger holds (a lowered maximum keeps the ones
            # enrolled before); no enrolment checks: they were made when first enrolled.
            for g in shards:
                g.set_settings(100, settings[1], settings[2])
            # Subjects in the source's enrolment order, each one's impressions in the order
            # they were enrolled (which decides between equal scores of one subject).
            by_subject: Dict[str, List[Any]] = {}
            for m in src.impressions():
                by_subject.setdefault(m.subject, []).append(m)
            for rank, (subject, impressions) in enumerate(by_subject.items()):
                placed[subject] = (rank % n, rank)
                for m in sorted(impressions, key=lambda m: m.order):
                    got = shards[rank % n].enroll(subject, src.template(m.subject, m.finger, m.impression),
                                                  finger=m.finger, source=m.source or None, quality=m.quality)
                    if got.impression != m.impression:
                        renumbered.setdefault(subject, []).append([m.finger, got.impression, m.impression])
            for g in shards:
                g.set_settings(*settings)
        finally:
            for g in shards:
                g.close()
    for k, p in enumerate(paths):
        mine = {s: rank for s, (where, rank) in placed.items() if where == k}
        with open(p + _ORDER_SUFFIX, "w", encoding="utf-8") as f:
            json.dump({"order": mine, "renumbered": {s: renumbered[s] for s in mine if s in renumbered}}, f)
    return paths


class ShardCache:
    """The shards a worker process holds open, keyed by path, with the enrolment order of
    their subjects; one identification at a time per worker, on all its cores."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._open: Dict[str, Tuple[Gallery, Dict[str, Any]]] = {}
        self.run_lock = threading.Lock()
        self.opened = 0  # shards opened by this process so far

    def get(self, path: str, position: int) -> Tuple[Gallery, Dict[str, Any]]:
        with self._lock:
            entry = self._open.get(path)
            if entry is None:
                gallery = Gallery(path, create=False, read_only=True)
                entry = (gallery, _subject_order(gallery, path, position))
                self._open[path] = entry
                self.opened += 1
            return entry

    def paths(self) -> List[str]:
        with self._lock:
            return list(self._open)

    def clear(self) -> None:
        with self._lock:
            for g, _ in self._open.values():
                g.close()
            self._open.clear()


def _subject_order(gallery: Gallery, path: str, position: int) -> Dict[str, Any]:
    """Global tie-order key of each subject of a shard, and the source's impression numbers
    where the shard's differ: {"order": {subject: key}, "renumbered": {(subject, finger,
    shard number): source number}}."""
    try:
        with open(path + _ORDER_SUFFIX, encoding="utf-8") as f:
            saved = json.load(f)
    except FileNotFoundError:
        return {"order": {s: (1, position, i) for i, s in enumerate(gallery.subjects())}, "renumbered": {}}
    return {
        "order": {s: (0, int(v)) for s, v in saved["order"].items()},
        "renumbered": {(s, f, mine): theirs for s, rows in saved.get("renumbered", {}).items() for f, mine, theirs in rows},
    }


# One cache per worker process (module state survives between tasks of a worker).
_cache = ShardCache()


def _identify_shard(path: str, position: int, probes: Sequence[Any], top: int, options: Dict[str, int]):
    """Runs on a worker: the shard's top list of every probe, each candidate with its
    tie-order key."""
    gallery, known = _cache.get(path, position)
    order, renumbered = known["order"], known["renumbered"]
    out = []
    with _cache.run_lock:
        for probe in probes:
            candidates = gallery.identify(probe, top, threads=options.get("threads") or _worker_threads(), **{
                k: v for k, v in options.items() if k != "threads"})
            if renumbered:
                candidates = [c._replace(impression=renumbered.get((c.subject, c.finger, c.impression), c.impression))
                              for c in candidates]
            out.append([(c, order.get(c.subject, (2, position, c.subject))) for c in candidates])
    return out


def _worker_threads() -> int:
    """The cores a Dask worker was given (0, every core, outside a worker)."""
    try:
        from distributed import get_worker

        worker = get_worker()
        state = getattr(worker, "state", None)
        return int(getattr(state, "nthreads", None) or worker.nthreads)
    except (ImportError, ValueError, AttributeError):
        return 0


def _as_probe(p: Any) -> Any:
    """Templates travel as they are; images are extracted here, once for every shard."""
    if isinstance(p, Template):
        return p
    if isinstance(p, (bytes, bytearray, memoryview)):
        return Template.from_bytes(p)
    return extract(p, rate=False)


def identify(client: Any, shard_paths: Sequence[str | os.PathLike], probes: Iterable[Any], top: int = 10, *,
             finger: int = 0, level: int = 5, prefilter: int = 0, threads: int = 0,
             batch: int = 64) -> List[List[Candidate]]:
    """The global top ``top`` candidates of every probe over all shards.

    Args:
        client: a ``dask.distributed.Client`` (any cluster: ``LocalCluster`` or
            ``dask-scheduler`` with ``dask-worker`` processes on many machines).
        shard_paths: the shard gallery files, reachable by every worker under these paths.
        probes: templates (:class:`tavrin.Template` or bytes) or images (extracted here).
        top, finger, level, prefilter: as for :meth:`tavrin.Gallery.identify`.
        threads: identification threads on each worker; 0 for the worker's own thread count.
        batch: probes per task; smaller batches spread the work and lose less to a lost worker.

    Returns:
        One list per probe, best first, exactly the single gallery's.
    """
    paths = [os.path.abspath(os.fspath(p)) for p in shard_paths]
    probe_list = [_as_probe(p) for p in probes]
    if not paths or not probe_list:
        return [[] for _ in probe_list]
    options = {"finger": int(finger), "level": int(level), "prefilter": int(prefilter), "threads": int(threads)}
    batches = [probe_list[i:i + batch] for i in range(0, len(probe_list), max(1, int(batch)))]
    # Each shard keeps to one worker, so it is opened once per worker; another worker takes
    # its tasks when that one is lost.
    workers = sorted(client.scheduler_info()["workers"])
    # Every worker needs every batch (each holds shards); on all of them, a batch outlives
    # the loss of any one worker (scattered data cannot be computed again).
    scattered = client.scatter(batches, broadcast=True)
    futures = []
    for b, data in enumerate(scattered):
        for position, path in enumerate(paths):
            preferred = [workers[position % len(workers)]] if workers else None
            futures.append(((b, position), client.submit(
                _identify_shard, path, position, data, int(top), options, pure=False, workers=preferred,
                allow_other_workers=True, key=f"tavrin-identify-{b}-{position}-{os.urandom(6).hex()}")))
    results = dict(zip((k for k, _ in futures), client.gather([f for _, f in futures])))

    merged: List[List[Candidate]] = []
    for b, chunk in enumerate(batches):
        for i in range(len(chunk)):
            pooled = []
            for position in range(len(paths)):
                pooled.extend(results[(b, position)][i])
            pooled.sort(key=lambda ck: (-ck[0].score, -ck[0].pairs, ck[1]))
            merged.append([c for c, _ in pooled[:top]])
    return merged


def identify_local(shard_paths: Sequence[str | os.PathLike], probes: Iterable[Any], top: int = 10,
                   **options: int) -> List[List[Candidate]]:
    """:func:`identify` in this process, without a cluster (for comparison and small runs)."""
    paths = [os.path.abspath(os.fspath(p)) for p in shard_paths]
    probe_list = [_as_probe(p) for p in probes]
    opts = {"finger": 0, "level": 5, "prefilter": 0, "threads": 0}
    opts.update({k: int(v) for k, v in options.items()})
    per_shard = [_identify_shard(p, i, probe_list, int(top), opts) for i, p in enumerate(paths)]
    merged = []
    for i in range(len(probe_list)):
        pooled = [ck for shard_lists in per_shard for ck in shard_lists[i]]
        pooled.sort(key=lambda ck: (-ck[0].score, -ck[0].pairs, ck[1]))
        merged.append([c for c, _ in pooled[:top]])
    return merged
