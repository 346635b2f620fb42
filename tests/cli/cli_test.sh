#!/usr/bin/env bash
# The tavrin command from the outside: exit codes and outputs on the shipped samples and on
# broken input. Usage: cli_test.sh TAVRIN SAMPLES_DIR
set -u
tavrin="$1"
samples="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect CODE DESCRIPTION -- COMMAND...
  local want="$1" what="$2"
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, expected $want"
    sed 's/^/  | /' "$work/out" "$work/err" | head -20
    failures=$((failures + 1))
  fi
}

expect 0 "version" -- "$tavrin" version
expect 2 "no arguments" -- "$tavrin"
expect 2 "unknown command" -- "$tavrin" frobnicate
expect 0 "two impressions of one finger match" -- "$tavrin" match "$samples/synthetic_7_1.pgm" "$samples/synthetic_7_2.pgm"
expect 1 "different fingers do not match" -- "$tavrin" match "$samples/synthetic_7_1.pgm" "$samples/synthetic_8_1.pgm"
expect 0 "match --json" -- "$tavrin" match --json "$samples/synthetic_7_1.pgm" "$samples/synthetic_7_2.pgm"
grep -q '"match": true' "$work/out" || { echo "FAIL: --json output lacks the decision"; failures=$((failures + 1)); }
for format in iso ansi 400 600; do
  expect 0 "extract --format $format" -- "$tavrin" extract "$samples/synthetic_7_1.pgm" --format "$format" -o "$work/t.$format"
  expect 0 "template info ($format)" -- "$tavrin" template info "$work/t.$format"
done
expect 0 "iso record against ansi record" -- "$tavrin" match "$work/t.iso" "$work/t.ansi"
expect 0 "record against image" -- "$tavrin" match "$work/t.iso" "$samples/synthetic_7_2.pgm"
head -c 40 "$work/t.600" >"$work/truncated"
expect 2 "truncated template" -- "$tavrin" template info "$work/truncated"
expect 2 "truncated template in match" -- "$tavrin" match "$work/truncated" "$work/t.600"
head -c 3000 /dev/urandom >"$work/garbage"
expect 2 "garbage file" -- "$tavrin" match "$work/garbage" "$work/t.600"
expect 2 "missing file" -- "$tavrin" match "$work/absent.pgm" "$work/t.600"
[ "$(grep -o 'absent.pgm' "$work/err" | wc -l)" = 1 ] ||
  { echo "FAIL: the missing file is not reported exactly once:"; sed 's/^/  | /' "$work/err"; failures=$((failures + 1)); }
expect 0 "segment --dump-stages into a new directory" -- "$tavrin" segment "$samples/synthetic_7_1.pgm" --size 300x400 \
  -o "$work/seg" --dump-stages "$work/stages/new"
ls "$work/stages/new"/*.pgm >/dev/null 2>&1 || { echo "FAIL: segment wrote no stage images"; failures=$((failures + 1)); }
expect 2 "bad level" -- "$tavrin" match --level 10 "$work/t.600" "$work/t.600"
expect 0 "sample template" -- "$tavrin" template info "$samples/sample.tpl"
# An image whose header bytes also pass as a FeatureTemplate header (capacity code 128 at byte
# 19, count 53 at byte 13) is still compared as an image.
cp "$samples/synthetic_7_2.pgm" "$work/lookalike.pgm"
printf '\200\000' | dd of="$work/lookalike.pgm" bs=1 seek=19 conv=notrunc 2>/dev/null
expect 0 "image that looks like a template" -- "$tavrin" match --json "$samples/synthetic_7_1.pgm" "$work/lookalike.pgm"
grep -q '"b": {.*"from_image": true' "$work/out" || { echo "FAIL: an image was read as a template"; failures=$((failures + 1)); }

# tavrin eval: a small collection with a failure to enrol (a blank image), and its errors.
mkdir -p "$work/db" "$work/empty"
cp "$samples/synthetic_7_1.pgm" "$work/db/f-7_1.pgm"
cp "$samples/synthetic_7_2.pgm" "$work/db/f-7_2.pgm"
{ printf 'P5\n64 64\n255\n'; head -c 4096 /dev/zero | tr '\0' '\377'; } >"$work/db/blank_1.pgm"
echo "not an image" >"$work/db/notes.txt"
expect 0 "eval" -- "$tavrin" eval "$work/db" --threads 2 --json "$work/eval.json" --scores "$work/eval.tsv" --identify
grep -q '"failures_to_enrol": 1,' "$work/eval.json" && grep -q '"genuine": 1,' "$work/eval.json" &&
  grep -q '"impostor": 1,' "$work/eval.json" ||
  { echo "FAIL: eval counts"; sed 's/^/  | /' "$work/eval.json" | head -12; failures=$((failures + 1)); }
# The blank image's comparisons score 0 without being compared; the genuine pair is compared both ways.
# With the first impression of each finger enrolled, f-7_2 is the one probe.
grep -q $'\tblank_1.pgm\tf-7_1.pgm\t0\tverification\t0\t0\t0\t0\t-1\t0\t0\t-1$' "$work/eval.tsv" &&
  grep -q $'\tf-7_2.pgm\tblank_1.pgm\t0\tidentification\t0\t0\t0\t0\t-1\t0\t0\t-1$' "$work/eval.tsv" &&
  grep -q $'\tf-7_1.pgm\tf-7_2.pgm\t1\tverification+identification\t[1-9][0-9]*\t[0-9]*\t[0-9]*\t[0-9]*\t0\t[0-9]*\t[0-9]*\t0$' "$work/eval.tsv" &&
  grep -q '"probes": 1, "ranks": \[1,' "$work/eval.json" ||
  { echo "FAIL: eval scores file"; sed 's/^/  | /' "$work/eval.tsv"; failures=$((failures + 1)); }
expect 2 "eval of a missing folder" -- "$tavrin" eval "$work/absent"
expect 2 "eval of a folder without images" -- "$tavrin" eval "$work/empty"
expect 2 "eval without a folder" -- "$tavrin" eval --identify
expect 2 "eval with 0 threads" -- "$tavrin" eval "$work/db" --threads 0
expect 2 "eval with --enrol 0" -- "$tavrin" eval "$work/db" --enrol 0
expect 2 "eval with an unknown option" -- "$tavrin" eval "$work/db" --frobnicate
expect 2 "eval --det of an unknown format" -- "$tavrin" eval "$work/db" --det "$work/det.jpg"

# Pictures, when this build draws them.
"$tavrin" extract "$samples/synthetic_7_1.pgm" --overlay "$work/t.png" >/dev/null 2>"$work/err"
if grep -q "without cairo" "$work/err"; then
  echo "pictures not built: their checks skipped"
else
  is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }
  expect 0 "eval --det" -- "$tavrin" eval "$work/db" --det "$work/det.png"
  is_png "$work/det.png" || { echo "FAIL: eval --det wrote no PNG"; failures=$((failures + 1)); }
  expect 0 "extract --overlay" -- "$tavrin" extract "$samples/synthetic_7_1.pgm" --overlay "$work/t.png"
  is_png "$work/t.png" || { echo "FAIL: extract --overlay wrote no PNG"; failures=$((failures + 1)); }
  expect 0 "match --overlay (svg)" -- "$tavrin" match "$samples/synthetic_7_1.pgm" "$work/t.600" --overlay "$work/m.svg"
  grep -q '<svg' "$work/m.svg" || { echo "FAIL: match --overlay wrote no SVG"; failures=$((failures + 1)); }
  expect 1 "match --overlay of a non-match" -- "$tavrin" match "$samples/synthetic_7_1.pgm" "$samples/synthetic_8_1.pgm" --overlay "$work/m.png"
  is_png "$work/m.png" || { echo "FAIL: match --overlay wrote no PNG"; failures=$((failures + 1)); }
  expect 2 "overlay of an unknown format" -- "$tavrin" extract "$samples/synthetic_7_1.pgm" --overlay "$work/t.gif"
  expect 3 "overlay into a missing folder" -- "$tavrin" extract "$samples/synthetic_7_1.pgm" --overlay "$work/absent/t.png"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
