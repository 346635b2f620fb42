#!/usr/bin/env python3
"""Evaluates the library on a folder of fingerprint images and plots the DET curve.

The images are named <finger>_<impression>.<ext> (as in ../shared/data/fvc2002_db1_b):
impressions of the same finger share the number before the underscore. Every pair of images is
compared once; pairs of the same finger are genuine, the others impostor. Prints the equal
error rate and the false non-match rate at false match rates of 1 % and 0.1 %, and writes the
DET curve (false non-match rate against false match rate, normal deviate scales) as a picture.

    /usr/bin/python3 examples/python/evaluate_folder.py ../shared/data/fvc2002_db1_b -o det.png

Extraction runs in a pool of processes (the library extracts one image at a time per
process); comparison runs in a pool of threads (comparisons run at the same time).
"""

import argparse
import concurrent.futures as cf
import itertools
import os
import pathlib
import statistics
import sys

import numpy as np

import tavrin

EXTENSIONS = {".pgm", ".png", ".tif", ".tiff", ".bmp", ".jpg", ".jpeg"}


def extract_one(path):
    try:
        return tavrin.extract(path, rate=False).to_bytes()
    except tavrin.Error as e:
        print(f"{path}: {e}", file=sys.stderr)
        return None


def error_rates(genuine, impostor):
    """Thresholds and the false match / false non-match rates at each (a score matches
    when it is above the threshold, as at the library's security levels)."""
    thresholds = np.unique(np.concatenate([genuine, impostor, [-1]]))
    g = np.sort(genuine)
    i = np.sort(impostor)
    fnmr = np.searchsorted(g, thresholds, side="right") / max(len(g), 1)
    fmr = 1.0 - np.searchsorted(i, thresholds, side="right") / max(len(i), 1)
    return thresholds, fmr, fnmr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("-o", "--output", default="det.png", help="picture of the DET curve (default det.png)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(), help="processes and threads (default: every core)")
    args = parser.parse_args()

    paths = sorted(p for p in args.folder.iterdir() if p.suffix.lower() in EXTENSIONS and "_" in p.stem)
    if not paths:
        parser.error(f"no <finger>_<impression> images in {args.folder}")
    with cf.ProcessPoolExecutor(args.jobs) as pool:
        blobs = list(pool.map(extract_one, paths, chunksize=4))
    items = [(p.stem.split("_")[0], tavrin.Template.from_bytes(b)) for p, b in zip(paths, blobs) if b is not None]
    print(f"{len(items)} of {len(paths)} images extracted")

    pairs = list(itertools.combinations(range(len(items)), 2))
    with cf.ThreadPoolExecutor(args.jobs) as pool:
        scores = list(pool.map(lambda ij: tavrin.compare(items[ij[0]][1], items[ij[1]][1]).score, pairs, chunksize=64))
    same = np.array([items[i][0] == items[j][0] for i, j in pairs])
    scores = np.array(scores, dtype=np.int64)
    genuine, impostor = scores[same], scores[~same]
    print(f"{len(genuine)} genuine and {len(impostor)} impostor comparisons")

    thresholds, fmr, fnmr = error_rates(genuine, impostor)
    k = int(np.argmin(np.abs(fmr - fnmr)))
    print(f"EER                 {100 * (fmr[k] + fnmr[k]) / 2:.2f} % (threshold {thresholds[k]})")
    for target in (0.01, 0.001):
        ok = np.nonzero(fmr <= target)[0]
        if len(ok):
            print(f"FNMR at FMR {100 * target:g} %   {100 * fnmr[ok[0]]:.2f} % (threshold {thresholds[ok[0]]})")

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    normal = statistics.NormalDist()
    clip = lambda r: np.clip(r, 1e-5, 1 - 1e-5)  # noqa: E731
    probit = np.vectorize(normal.inv_cdf)
    fig, ax = plt.subplots(figsize=(5.5, 5))
    ax.plot(probit(clip(fmr)), probit(clip(fnmr)), lw=1.5)
    ticks = [0.0001, 0.001, 0.01, 0.05, 0.2, 0.5]
    ax.set_xticks(probit(ticks), [f"{100 * t:g}" for t in ticks])
    ax.set_yticks(probit(ticks), [f"{100 * t:g}" for t in ticks])
    ax.set_xlim(probit(1e-4), probit(0.5))
    ax.set_ylim(probit(1e-4), probit(0.5))
    ax.set_xlabel("false match rate (%)")
    ax.set_ylabel("false non-match rate (%)")
    ax.set_title(f"DET: {args.folder.name} ({len(items)} images)")
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(args.output, dpi=120)
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
