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
expect 2 "bad level" -- "$tavrin" match --level 10 "$work/t.600" "$work/t.600"
expect 0 "sample template" -- "$tavrin" template info "$samples/sample.tpl"
# An image whose header bytes also pass as a FeatureTemplate header (capacity code 128 at byte
# 19, count 53 at byte 13) is still compared as an image.
cp "$samples/synthetic_7_2.pgm" "$work/lookalike.pgm"
printf '\200\000' | dd of="$work/lookalike.pgm" bs=1 seek=19 conv=notrunc 2>/dev/null
expect 0 "image that looks like a template" -- "$tavrin" match --json "$samples/synthetic_7_1.pgm" "$work/lookalike.pgm"
grep -q '"b": {.*"from_image": true' "$work/out" || { echo "FAIL: an image was read as a template"; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
