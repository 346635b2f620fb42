#!/usr/bin/python3
"""Checks `tavrin eval` from the outside on the real collections.

For each run of tavrin eval it rebuilds the protocol from the folder listing, recomputes every
reported figure from the --scores file alone (EER, FNMR at FMR, FMR and FNMR at the security
levels, identification ranks) by brute force over every integer threshold, compares them with
the --json report, and compares sampled comparisons with `tavrin match`.

usage: eval_check.py TAVRIN DATA_DIR    (exit 77 when DATA_DIR holds no fvc* collection)
"""
import csv
import json
import os
import random
import subprocess
import sys
import tempfile
from bisect import bisect_right
from fractions import Fraction

SKIP = 77
IMAGE_EXTENSIONS = {".pgm", ".ppm", ".pnm", ".png", ".tif", ".tiff", ".bmp"}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def close(got, want, what):
    """got: a number (or None) from the JSON report; want: a Fraction or None."""
    if want is None:
        return check(got is None, f"{what}: {got}, expected none")
    return check(got is not None and abs(got - float(want)) <= 1e-12, f"{what}: {got}, expected {float(want)!r}")


def list_collection(folder):
    """Images as (file, finger, impression), sorted by finger then impression."""
    images = []
    for name in os.listdir(folder):
        stem, ext = os.path.splitext(name)
        if ext.lower() not in IMAGE_EXTENSIONS or not os.path.isfile(os.path.join(folder, name)):
            continue
        finger, sep, number = stem.rpartition("_")
        if not sep or not finger or not number.isdigit() or int(number) < 1:
            continue
        images.append((name, finger, int(number)))
    images.sort(key=lambda x: (x[1].encode(), x[2]))
    return images


def planned_pairs(images, all_impostors, enrol):
    """Unordered pairs (as frozensets of file names) of each use."""
    genuine, impostor, identification = set(), set(), set()
    first = {}
    for name, finger, _ in images:
        first.setdefault(finger, name)
    for i, (a, fa, _) in enumerate(images):
        for b, fb, _ in images[i + 1:]:
            if fa == fb:
                genuine.add(frozenset((a, b)))
            elif all_impostors or (first[fa] == a and first[fb] == b):
                impostor.add(frozenset((a, b)))
    enrolled, probes = {}, []
    if enrol:
        for name, finger, _ in images:
            group = enrolled.setdefault(finger, [])
            if len(group) < enrol:
                group.append(name)
            else:
                probes.append((name, finger))
        for probe, _ in probes:
            for group in enrolled.values():
                for e in group:
                    identification.add(frozenset((probe, e)))
    return genuine, impostor, identification, enrolled, probes


def rates(genuine, impostor):
    g, i = sorted(genuine), sorted(impostor)

    def fmr(t):  # impostor scores strictly above t
        return Fraction(len(i) - bisect_right(i, t), len(i))

    def fnmr(t):  # genuine scores at or below t
        return Fraction(bisect_right(g, t), len(g))

    return fmr, fnmr


def recompute_verification(genuine, impostor, thresholds):
    if not genuine or not impostor:
        return None
    fmr, fnmr = rates(genuine, impostor)
    ts = range(-1, 10000)
    curve = [(t, fmr(t), fnmr(t)) for t in ts]
    t1 = max(t for t, fm, fnm in curve if fnm <= fm)
    t2 = min(t for t, fm, fnm in curve if fnm >= fm)
    if fnmr(t1) + fmr(t1) <= fnmr(t2) + fmr(t2):
        low, high = fnmr(t1), fmr(t1)
    else:
        low, high = fmr(t2), fnmr(t2)
    out = {"eer": (low + high) / 2, "eer_low": low, "eer_high": high, "fnmr_at_fmr": [], "levels": []}
    for target in (Fraction(1, 100), Fraction(1, 1000), Fraction(1, 10000)):
        out["fnmr_at_fmr"].append(min(fnm for _, fm, fnm in curve if fm <= target))
    for t in thresholds:
        out["levels"].append((fmr(t), fnmr(t)))
    return out


def recompute_ranks(score, enrolled, probes, max_rank=10):
    ranks = []
    for probe, finger in probes:
        best = {f: max(score[frozenset((probe, e))] for e in group) for f, group in enrolled.items()}
        own = best[finger]
        ranks.append(1 + sum(1 for f, s in best.items() if f != finger and s >= own))  # ties count against
    if not ranks:
        return [None] * max_rank
    return [Fraction(sum(1 for r in ranks if r <= k), len(ranks)) for k in range(1, max_rank + 1)]


def run_eval(tavrin, folders, work, tag, extra, det):
    scores, report = os.path.join(work, tag + ".tsv"), os.path.join(work, tag + ".json")
    command = [tavrin, "eval", *folders, "--threads", "4", "--scores", scores, "--json", report, *extra]
    if det:
        command += ["--det", os.path.join(work, tag + ".png")]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode == 2 and det and "without cairo" in result.stderr:
        return run_eval(tavrin, folders, work, tag, extra, False)
    if not check(result.returncode == 0, f"{tag}: tavrin eval exit {result.returncode}: {result.stderr.strip()}"):
        return None
    if det:
        with open(os.path.join(work, tag + ".png"), "rb") as f:
            check(f.read(8) == b"\x89PNG\r\n\x1a\n", f"{tag}: --det did not write a PNG")
    with open(report) as f:
        data = json.load(f)
    with open(scores, newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    return data, rows, result.stdout


def check_run(tag, data, rows, all_impostors, enrol, figures):
    thresholds = data["security_thresholds"]
    check(len(thresholds) == 9, f"{tag}: nine security thresholds")
    check(data["protocol"]["enrol"] == enrol, f"{tag}: protocol enrol {data['protocol']['enrol']}")
    by_collection = {}
    for row in rows:
        by_collection.setdefault(row["collection"], []).append(row)
    for c in data["collections"]:
        folder, label = c["dir"], c["label"]
        what = f"{tag} {label}"
        images = list_collection(folder)
        check(c["images"] == len(images), f"{what}: {c['images']} images, the folder has {len(images)}")
        genuine_set, impostor_set, ident_set, enrolled, probes = planned_pairs(images, all_impostors, enrol)
        score, seen = {}, set()
        genuine, impostor = [], []
        for row in by_collection.get(folder, []):
            key = frozenset((row["a"], row["b"]))
            s, ab, ba = int(row["score"]), int(row["score_ab"]), int(row["score_ba"])
            check(key not in seen, f"{what}: {sorted(key)} listed twice")
            seen.add(key)
            check(s == max(ab, ba), f"{what}: {sorted(key)} score {s} is not the higher direction ({ab}, {ba})")
            finger_a, finger_b = row["a"].rpartition("_")[0], row["b"].rpartition("_")[0]
            check(row["genuine"] == ("1" if finger_a == finger_b else "0"), f"{what}: {sorted(key)} genuine flag")
            score[key] = s
            if key in genuine_set:
                genuine.append(s)
            if key in impostor_set:
                impostor.append(s)
        check(seen == genuine_set | impostor_set | ident_set,
              f"{what}: the scores file lists {len(seen)} comparisons, the protocol has "
              f"{len(genuine_set | impostor_set | ident_set)}")
        if set(score) != genuine_set | impostor_set | ident_set:
            continue
        check(c["genuine"] == len(genuine) and c["impostor"] == len(impostor), f"{what}: comparison counts")
        want = recompute_verification(genuine, impostor, thresholds)
        if want is None:
            check(c["eer"] is None, f"{what}: EER without genuine or impostor comparisons")
            continue
        close(c["eer"], want["eer"], f"{what}: EER")
        close(c["eer_low"], want["eer_low"], f"{what}: EER interval low")
        close(c["eer_high"], want["eer_high"], f"{what}: EER interval high")
        for got, expected, name in zip(c["fnmr_at_fmr"], want["fnmr_at_fmr"], ("1 %", "0.1 %", "0.01 %")):
            close(got["fnmr"], expected, f"{what}: FNMR at FMR {name}")
        for level, (fm, fnm) in zip(c["levels"], want["levels"]):
            close(level["fmr"], fm, f"{what}: FMR at level {level['level']}")
            close(level["fnmr"], fnm, f"{what}: FNMR at level {level['level']}")
        line = {"eer": want["eer"], "fnmr_at_fmr": want["fnmr_at_fmr"]}
        if enrol:
            cmc = recompute_ranks(score, enrolled, probes)
            ident = c.get("identification", {})
            check(ident.get("probes") == len(probes), f"{what}: {ident.get('probes')} probes, expected {len(probes)}")
            for r, (got, expected) in enumerate(zip(ident.get("ranks", []), cmc), start=1):
                close(got, expected, f"{what}: identification rate at rank {r}")
            line["rank1"] = cmc[0]
        figures.append((tag, label, line))


def check_against_match(tavrin, data, rows, samples_per_kind=3):
    """Sampled comparisons give tavrin match's score and decisions."""
    thresholds = data["security_thresholds"]
    rng = random.Random(20240611)
    for folder in sorted({r["collection"] for r in rows}):
        mine = [r for r in rows if r["collection"] == folder and r["use"] != "identification"]
        picks = rng.sample([r for r in mine if r["genuine"] == "1"], samples_per_kind)
        picks += rng.sample([r for r in mine if r["genuine"] == "0"], min(samples_per_kind, sum(r["genuine"] == "0" for r in mine)))
        for k, row in enumerate(picks):
            level = 9 if k % 2 else 5
            a, b = os.path.join(folder, row["a"]), os.path.join(folder, row["b"])
            result = subprocess.run([tavrin, "match", "--json", "--level", str(level), a, b], capture_output=True, text=True)
            if not check(result.returncode in (0, 1), f"match {a} {b}: exit {result.returncode} {result.stderr.strip()}"):
                continue
            got = json.loads(result.stdout)
            ab, ba = int(row["score_ab"]), int(row["score_ba"])
            # The library reports the first direction's score when it passes the level, else the reverse one's.
            reported = ab if ab > thresholds[level - 1] else ba
            check(got["score"] == reported, f"match {a} {b} at level {level}: score {got['score']}, eval has {ab}/{ba}")
            s = int(row["score"])
            check(got["levels"] == [s > t for t in thresholds],
                  f"match {a} {b}: decisions {got['levels']} differ from eval's score {s}")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tavrin, data_dir = sys.argv[1], sys.argv[2]
    folders = sorted(os.path.join(data_dir, d) for d in os.listdir(data_dir) if d.startswith("fvc")) \
        if os.path.isdir(data_dir) else []
    if not folders:
        print(f"no fvc* collections under {data_dir}: skipped")
        return SKIP
    figures = []
    with tempfile.TemporaryDirectory() as work:
        runs = [("first-impostors,enrol-1", ["--identify"], False, 1, True),
                ("all-impostors,enrol-2", ["--all-impostors", "--enrol", "2"], True, 2, False),
                ("first-impostors,enrol-3", ["--enrol", "3"], False, 3, False)]
        for tag, extra, all_impostors, enrol, det in runs:
            out = run_eval(tavrin, folders, work, tag, extra, det)
            if out is None:
                continue
            data, rows, _ = out
            check_run(tag, data, rows, all_impostors, enrol, figures)
            if det:
                check_against_match(tavrin, data, rows)

    for tag, label, line in figures:
        fnmr = " ".join(f"{float(v) * 100:.2f}%" for v in line["fnmr_at_fmr"])
        rank1 = f" rank-1 {float(line['rank1']) * 100:.1f}%" if "rank1" in line else ""
        print(f"{tag:26} {label:15} EER {float(line['eer']) * 100:.2f}%  FNMR@FMR 1/0.1/0.01% {fnmr}{rank1}")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(figures)} collection runs recomputed, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
