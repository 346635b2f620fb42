#!/usr/bin/env bash
# Builds the Release variant and the Debug variant with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test in both; builds the Debian packages and
# checks them installed (scripts/test-packages.sh); then cross-builds the Windows DLL and runs
# its tests under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
for variant in release asan; do
  echo "== $variant"
  scripts/build.sh "$variant"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$variant" --output-on-failure -j "$jobs" --timeout 900
done
echo "== packages"
TAVRIN_NATIVE_BUILD=build/release scripts/test-packages.sh
echo "== windows"
TAVRIN_NATIVE_BUILD=build/release scripts/test-windows.sh
