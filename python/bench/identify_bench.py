#!/usr/bin/env python3
"""Identification speed of the Python package: probes per second against a large gallery.

1. A gallery of N subjects (default 100 000) is made once and kept (--gallery): each subject
   is a moved copy of a template of the real images (rotated by up to 25 degrees about the
   image centre, shifted by up to 40 pixels, positions jittered by up to 3 pixels and
   directions by up to 2 steps, about 8 % of the minutiae lost), enrolled as an ISO/IEC
   19794-2 record.
2. Probes: further moved copies of real templates (other seeds).
3. One process: Gallery.identify on every core, against the C command `tavrin identify` on
   the same gallery and probes. Both are timed with P probes and with one probe, and the
   difference taken, so that starting up and opening the gallery cancel out.
   With --callgrind, the same comparison also as instruction counts (valgrind's callgrind,
   one identification thread, a smaller gallery of --callgrind-subjects), which the load of a
   shared machine does not change.
4. tavrin.distributed.identify on a LocalCluster of 1, 2 and 4 worker processes sharing the
   machine's cores, over 4 shards of the gallery, after a warm-up run that opens the shards.

The machine's load average is printed before and after; run it on an idle machine for
figures that mean something, and compare only figures of one run.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/identify_bench.py \\
        --cli build/release/tools/tavrin --data ../shared/data
"""

import argparse
import concurrent.futures as cf
import math
import os
import pathlib
import random
import resource
import subprocess
import sys
import tempfile
import time


import tavrin
import tavrin.distributed as td

SETS = ("fvc2000_db1_b", "fvc2002_db1_b", "fvc2002_db2_b", "fvc2002_db3_b")


def real_templates(data):
    paths = [p for s in SETS for p in sorted((data / s).glob("*_*.pgm"))]
    with cf.ProcessPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
        blobs = list(pool.map(_extract, paths, chunksize=4))
    out = [tavrin.Template.from_bytes(b) for b in blobs if b is not None]
    return [t for t in out if len(t) >= 8]


def _extract(path):
    try:
        return tavrin.extract(path, rate=False).to_bytes()
    except tavrin.Error:
        return None


def moved_record(template, rng):
    """An ISO/IEC 19794-2 record of a moved copy of template (see the module text)."""
    m = template.minutiae
    feature = template.to_bytes()
    half_w = int.from_bytes(feature[14:16], "little")
    half_h = int.from_bytes(feature[16:18], "little")
    width, height = 2 * half_w, 2 * half_h
    a = math.radians(rng.uniform(-25, 25))
    c, s = math.cos(a), math.sin(a)
    steps = round(a * 128 / (2 * math.pi))
    tx, ty = rng.randint(-40, 40), rng.randint(-40, 40)
    body = bytearray()
    n = 0
    for x, y, d, kind in zip(m["x"].tolist(), m["y"].tolist(), m["direction"].tolist(), m["type"].tolist()):
        if rng.random() < 0.08:
            continue
        dx, dy = x - half_w, y - half_h
        nx = round(c * dx - s * dy) + tx + rng.randint(-3, 3) + half_w
        ny = round(s * dx + c * dy) + ty + rng.randint(-3, 3) + half_h
        if not (1 <= nx < width and 1 <= ny < height):
            continue
        nd = (d + steps + rng.randint(-2, 2)) % 128
        angle = (2 * ((128 - nd) % 128)) % 256  # record angle: the sense of rotation reversed
        body += bytes([(0x40 if kind == 1 else 0x80) | (nx >> 8), nx & 0xFF, ny >> 8, ny & 0xFF, angle, 0])
        n += 1
        if n == 255:
            break
    length = 28 + len(body) + 2
    header = (b"FMR\0 20\0" + length.to_bytes(4, "big") + bytes(2) + width.to_bytes(2, "big") +
              height.to_bytes(2, "big") + (197).to_bytes(2, "big") * 2 + bytes([1, 0, 0, 0, 60, n]))
    return header + bytes(body) + bytes(2), n


def moved_templates(reals, count, seed, least=12):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        record, n = moved_record(rng.choice(reals), rng)
        if n >= least:
            out.append(record)
    return out


def make_gallery(path, reals, n):
    if path.exists():
        with tavrin.Gallery(path, create=False, read_only=True) as g:
            if len(g) == n:
                return
        path.unlink()
    tmp = path.with_suffix(".partial")
    if tmp.exists():
        tmp.unlink()
    records = moved_templates(reals, n, seed=1)
    t0 = time.perf_counter()
    with tavrin.Gallery(tmp) as g:
        for i, r in enumerate(records):
            g.enroll(f"s{i:06d}", r, finger=0, quality=60)
            if (i + 1) % 10000 == 0:
                print(f"  enrolled {i + 1} ({time.perf_counter() - t0:.0f} s)", flush=True)
    tmp.rename(path)


def _clock(children):
    """(wall seconds, processor seconds of this process's threads or of its ended children)."""
    u = resource.getrusage(resource.RUSAGE_CHILDREN if children else resource.RUSAGE_SELF)
    return time.perf_counter(), u.ru_utime + u.ru_stime


def per_probe_seconds(run, probes, children):
    """Wall and processor seconds per probe: (all probes - the first alone) / (P - 1)."""
    w0, c0 = _clock(children)
    run(probes[:1])
    w1, c1 = _clock(children)
    run(probes)
    w2, c2 = _clock(children)
    return ((w2 - w1) - (w1 - w0)) / (len(probes) - 1), ((c2 - c1) - (c1 - c0)) / (len(probes) - 1)


def _callgrind_instructions(command, out):
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for line in open(out, encoding="utf-8", errors="replace"):
        if line.startswith(("summary:", "totals:")):
            return int(line.split()[1])
    raise RuntimeError(f"no instruction total in {out}")


_PYTHON_IDENTIFY = """
import sys, tavrin
with tavrin.Gallery(sys.argv[1], create=False, read_only=True) as g:
    for path in sys.argv[3:]:
        g.identify(tavrin.Template.from_file(path), int(sys.argv[2]), threads=1)
"""


def callgrind_overhead(args, reals, scratch):
    """Instructions per probe of the command and of the package, one thread each."""
    gallery = scratch / "callgrind.db"
    make_gallery(gallery, reals, args.callgrind_subjects)
    files = []
    for i, r in enumerate(moved_templates(reals, args.callgrind_probes + 1, seed=3)):
        files.append(scratch / f"cg{i}.iso")
        files[-1].write_bytes(r)
    counts = {}
    for name, command in (("C", [args.cli, "identify", str(gallery), "--threads", "1", "--top", str(args.top)]),
                          ("Python", [sys.executable, "-c", _PYTHON_IDENTIFY, str(gallery), str(args.top)])):
        one = _callgrind_instructions(command + [str(files[0])], scratch / f"{name}.1.out")
        many = _callgrind_instructions(command + [str(f) for f in files], scratch / f"{name}.n.out")
        counts[name] = (many - one) / args.callgrind_probes
    print(f"instructions per probe (callgrind, {args.callgrind_subjects} subjects, one thread): "
          f"C {counts['C']:.4g}, Python {counts['Python']:.4g}, Python / C {counts['Python'] / counts['C']:.4f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[3] / "shared" / "data")
    parser.add_argument("--cli", default="tavrin", help="the tavrin command")
    parser.add_argument("--gallery", type=pathlib.Path, default=pathlib.Path("build/bench-python/gallery-100k.db"))
    parser.add_argument("--subjects", type=int, default=100000)
    parser.add_argument("--probes", type=int, default=64)
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--shards", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=3, help="alternating runs of the C command and the package")
    parser.add_argument("--skip-distributed", action="store_true")
    parser.add_argument("--callgrind", action="store_true", help="also count instructions with valgrind")
    parser.add_argument("--callgrind-subjects", type=int, default=3000)
    parser.add_argument("--callgrind-probes", type=int, default=4)
    args = parser.parse_args()
    cores = os.cpu_count() or 1
    print(f"cores {cores}, load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")

    reals = real_templates(args.data)
    print(f"{len(reals)} real templates")
    args.gallery.parent.mkdir(parents=True, exist_ok=True)
    make_gallery(args.gallery, reals, args.subjects)
    probes = [tavrin.Template.from_bytes(r) for r in moved_templates(reals, args.probes, seed=2)]

    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        files = []
        for i, p in enumerate(probes):
            files.append(scratch / f"probe{i:03d}.iso")
            files[-1].write_bytes(p.to_iso())

        def cli_run(chosen):
            subprocess.run([args.cli, "identify", str(args.gallery), *map(str, chosen), "--top", str(args.top)],
                           check=True, stdout=subprocess.DEVNULL)

        def python_run(chosen):
            with tavrin.Gallery(args.gallery, create=False, read_only=True) as g:
                for p in chosen:
                    g.identify(p, args.top)

        # Same lists from both (the first probe).
        out = subprocess.run([args.cli, "identify", str(args.gallery), str(files[0]), "--top", "3", "--json"],
                             check=True, capture_output=True, text=True).stdout
        with tavrin.Gallery(args.gallery, create=False, read_only=True) as g:
            first = g.identify(probes[0], 3)
        assert all(f'"subject": "{c.subject}", "score": {c.score}' in out for c in first), out
        # Alternating runs; the best of each (the machine is shared).
        cli_w, cli_c, py_w, py_c = [], [], [], []
        for _ in range(args.repeat):
            w, c = per_probe_seconds(cli_run, files, True)
            cli_w.append(w)
            cli_c.append(c)
            w, c = per_probe_seconds(python_run, probes, False)
            py_w.append(w)
            py_c.append(c)
        print(f"one process, {args.subjects} subjects, top {args.top}, best of {args.repeat} alternating runs:")
        print(f"  tavrin identify      {1 / min(cli_w):8.2f} probes/s   {min(cli_c):7.3f} processor s per probe")
        print(f"  tavrin.Gallery       {1 / min(py_w):8.2f} probes/s   {min(py_c):7.3f} processor s per probe")
        print(f"  Python / C: wall time {min(py_w) / min(cli_w):.3f}, processor time {min(py_c) / min(cli_c):.3f}")
        print(f"  all runs, wall s per probe: C {' '.join(f'{v:.3f}' for v in cli_w)}; "
              f"Python {' '.join(f'{v:.3f}' for v in py_w)}")

        if args.callgrind:
            callgrind_overhead(args, reals, scratch)
        if args.skip_distributed:
            print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
            return 0
        shard_dir = scratch / "shards"
        t0 = time.perf_counter()
        shards = td.shard(args.gallery, args.shards, shard_dir)
        print(f"  {args.shards} shards written in {time.perf_counter() - t0:.0f} s")
        with tavrin.Gallery(args.gallery, create=False, read_only=True) as g:
            whole = [g.identify(p, args.top) for p in probes]
        from dask.distributed import Client, LocalCluster

        single = None
        for w in [int(v) for v in args.workers.split(",")]:
            with LocalCluster(n_workers=w, threads_per_worker=max(1, cores // w), processes=True,
                              dashboard_address=":0") as cluster, Client(cluster) as client:
                lists = td.identify(client, shards, probes, args.top)  # warm-up: opens the shards
                t0 = time.perf_counter()
                again = td.identify(client, shards, probes, args.top)
                seconds = time.perf_counter() - t0
            assert again == lists == whole, "the cluster's lists differ from the whole gallery's"
            single = single or seconds
            print(f"  distributed, {w} worker(s) x {max(1, cores // w)} threads: {len(probes) / seconds:8.2f} probes/s"
                  f"   (speed-up over 1 worker {single / seconds:.2f})")
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    sys.exit(main())
