#!/usr/bin/env bash
# The main job: builds the library and the tavrin command, then compares the shipped sample
# fingerprints through the public interface: two impressions of one synthetic finger, and
# that finger against another one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh release >/dev/null
tavrin=build/release/tools/tavrin
"$tavrin" version
echo
echo "== two impressions of one finger"
"$tavrin" match samples/synthetic_7_1.pgm samples/synthetic_7_2.pgm || true
echo
echo "== two different fingers"
"$tavrin" match samples/synthetic_7_1.pgm samples/synthetic_8_1.pgm || true
