#!/usr/bin/env python3
"""Identification over a sharded gallery on a Dask cluster.

Enrols the first impression of every finger of a folder of <finger>_<impression> images into a
gallery, splits the gallery into shards, and identifies every other impression on the cluster:
a LocalCluster on this machine by default, or a running cluster with --scheduler (the shard
folder must then be on storage that every worker reaches under the same path). Prints each
probe's best candidate and the rank-1 identification rate, and checks that the cluster's lists
are those of the whole gallery.

    /usr/bin/python3 examples/python/distributed_identify.py ../shared/data/fvc2002_db1_b \\
        --shards 4 --workers 2 --out /tmp/tavrin-shards
"""

import argparse
import os
import pathlib
import tempfile

import tavrin
import tavrin.distributed as td


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--out", type=pathlib.Path, help="folder for the gallery and its shards (default: a temporary one)")
    parser.add_argument("--shards", type=int, default=4)
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler instead of a local cluster")
    parser.add_argument("--top", type=int, default=5)
    args = parser.parse_args()

    images = sorted(args.folder.glob("*_*.pgm"))
    by_finger = {}
    for p in images:
        by_finger.setdefault(p.stem.split("_")[0], []).append(p)
    with tempfile.TemporaryDirectory() as scratch:
        out = args.out or pathlib.Path(scratch)
        out.mkdir(parents=True, exist_ok=True)
        db = out / "gallery.db"
        if db.exists():
            db.unlink()
        probes, truth = [], []
        with tavrin.Gallery(db) as g:
            for finger, paths in by_finger.items():
                g.enroll(finger, paths[0], source=paths[0].name)
                for p in paths[1:]:
                    probes.append(tavrin.extract(p, rate=False))
                    truth.append(finger)
            whole = [g.identify(p, args.top) for p in probes]
            print(f"{len(g)} subjects enrolled, {len(probes)} probes")
        shards = td.shard(db, args.shards, out / "shards")

        from dask.distributed import Client, LocalCluster

        if args.scheduler:
            client = Client(args.scheduler)
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=max(1, (os.cpu_count() or 1) // args.workers),
                                   dashboard_address=":0")
            client = Client(cluster)
        with client:
            lists = td.identify(client, shards, probes, top=args.top)
        if not args.scheduler:
            cluster.close()

    hits = 0
    for probe_truth, candidates in zip(truth, lists):
        best = candidates[0] if candidates else None
        hits += best is not None and best.subject == probe_truth
    for probe_truth, candidates in list(zip(truth, lists))[:5]:
        print(f"finger {probe_truth}: best {candidates[0].subject} (score {candidates[0].score}, level {candidates[0].level})")
    print(f"rank-1 identification rate {100 * hits / len(lists):.1f} % over {len(lists)} probes")
    print("the cluster's lists are the whole gallery's" if lists == whole else "MISMATCH with the whole gallery")
    return 0 if lists == whole else 1


if __name__ == "__main__":
    raise SystemExit(main())
