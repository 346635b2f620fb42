#!/usr/bin/env bash
# The gallery commands from the outside: enroll, identify, verify and gallery on the shipped
# samples, refusals that leave the file as it was, and usage errors.
# Usage: gallery_cli_test.sh TAVRIN SAMPLES_DIR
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
expect_output() {  # expect_output PATTERN DESCRIPTION
  grep -q -- "$1" "$work/out" || { echo "FAIL: $2: output lacks '$1'"; sed 's/^/  | /' "$work/out" | head -20; failures=$((failures + 1)); }
}

db="$work/g.db"
cp "$samples/synthetic_7_1.pgm" "$work/left-index_7_1.pgm"
expect 0 "enroll by file name" -- "$tavrin" enroll "$db" "$work/left-index_7_1.pgm" "$samples/synthetic_8_1.pgm" --id-from-name --finger 2
expect_output "enrolled as left-index_7 finger 2 impression 1" "subject id before the last underscore"
expect 0 "identify" -- "$tavrin" identify "$db" "$samples/synthetic_7_2.pgm" --json --top 2
expect_output '"rank": 1, "subject": "left-index_7"' "the true finger ranks first"
expect 0 "identify on the probe's finger" -- "$tavrin" identify "$db" "$samples/synthetic_7_2.pgm" --finger 2 --threads 2
expect 0 "verify the true subject" -- "$tavrin" verify "$db" left-index_7 "$samples/synthetic_7_2.pgm"
expect_output "^match at level 5" "verify reports the decision"
expect 1 "verify another subject" -- "$tavrin" verify "$db" synthetic_8 "$samples/synthetic_7_2.pgm" --level 5
expect 2 "verify an absent subject" -- "$tavrin" verify "$db" nobody "$samples/synthetic_7_2.pgm"

# Refusals leave the database file as it was.
cp "$db" "$work/before.db"
expect 2 "another finger is refused by the check" -- "$tavrin" enroll "$db" "$samples/synthetic_8_1.pgm" --id left-index_7 --finger 2 --check
expect_output "TAVRIN_GALLERY_ERR_OTHER_FINGER" "the refusal names its reason"
{ printf 'P5\n200 200\n255\n'; head -c 40000 /dev/zero | tr '\0' '\377'; } >"$work/blank.pgm"
expect 2 "a blank image is refused" -- "$tavrin" enroll "$db" "$work/blank.pgm" --id blank
expect_output "TAVRIN_GALLERY_ERR_NO_FINGER" "blank image"
cmp -s "$db" "$work/before.db" || { echo "FAIL: refused enrolments changed the file"; failures=$((failures + 1)); }
expect 0 "the same finger passes the check" -- "$tavrin" enroll "$db" "$samples/synthetic_7_2.pgm" --id left-index_7 --finger 2 --check
expect_output "impression 2" "second impression"

expect 0 "gallery info" -- "$tavrin" gallery info "$db"
expect_output "impressions         3" "info counts"
expect 0 "gallery list --json" -- "$tavrin" gallery list "$db" left-index_7 --json
expect_output '"impression": 2' "list shows the impressions"
expect 0 "gallery set" -- "$tavrin" gallery set "$db" --max-impressions 1
expect 2 "a full finger is refused" -- "$tavrin" enroll "$db" "$samples/synthetic_8_1.pgm" --id synthetic_8 --finger 2
expect_output "TAVRIN_GALLERY_ERR_FINGER_FULL" "full finger"
expect 0 "replace the worst" -- "$tavrin" enroll "$db" "$samples/synthetic_8_1.pgm" --id synthetic_8 --finger 2 --replace-worst
expect_output "replaced impression 1" "the worst gives way"
expect 0 "remove one impression" -- "$tavrin" gallery remove "$db" left-index_7 --finger 2 --impression 1
expect 0 "remove a subject" -- "$tavrin" gallery remove "$db" synthetic_8
expect 2 "remove it again" -- "$tavrin" gallery remove "$db" synthetic_8

expect 2 "enroll without an id" -- "$tavrin" enroll "$db" "$samples/synthetic_7_1.pgm"
expect 2 "identify without a gallery" -- "$tavrin" identify "$work/absent.db" "$samples/synthetic_7_1.pgm"
[ ! -e "$work/absent.db" ] || { echo "FAIL: identify created a gallery"; failures=$((failures + 1)); }
head -c 3000 /dev/urandom >"$work/garbage.db"
expect 2 "a file that is not a gallery" -- "$tavrin" gallery info "$work/garbage.db"
expect 2 "bad --top" -- "$tavrin" identify "$db" "$samples/synthetic_7_1.pgm" --top 0

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
