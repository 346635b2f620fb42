#!/usr/bin/env python3
"""Comparisons per second of tavrin.compare from 1, 2, 4 and 8 Python threads at once.

The interpreter lock is released while the library compares, so the rate grows with the
threads up to the free cores. Templates: the real images of one data set, every pair.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/compare_threads_bench.py \\
        --data ../shared/data
"""

import argparse
import itertools
import os
import pathlib
import threading
import time

import tavrin


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[3] / "shared" / "data")
    parser.add_argument("--set", default="fvc2002_db1_b")
    parser.add_argument("--threads", default="1,2,4,8")
    args = parser.parse_args()
    print(f"cores {os.cpu_count()}, load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
    templates = [tavrin.extract(p, rate=False) for p in sorted((args.data / args.set).glob("*_*.pgm"))]
    pairs = list(itertools.combinations(templates, 2))
    print(f"{len(templates)} templates, {len(pairs)} pairs per run")
    base = None
    for n in [int(v) for v in args.threads.split(",")]:
        barrier = threading.Barrier(n + 1)

        def work(k):
            barrier.wait()
            for a, b in pairs[k::n]:
                tavrin.compare(a, b)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(n)]
        for t in threads:
            t.start()
        barrier.wait()
        t0 = time.perf_counter()
        for t in threads:
            t.join()
        rate = len(pairs) / (time.perf_counter() - t0)
        base = base or rate
        print(f"  {n} thread(s): {rate:9.0f} comparisons/s   ({rate / base:.2f} x one thread)")
    print(f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
