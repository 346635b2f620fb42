#!/usr/bin/env bash
# Builds the Release variant, the Debug variant with AddressSanitizer and
# UndefinedBehaviorSanitizer and a Clang Release variant and runs every test in each; builds
# the Debian packages and checks them installed (scripts/test-packages.sh); then cross-builds
# the Windows DLL and runs its tests under Wine (scripts/test-windows.sh), and runs every fuzz
# target for 20 seconds (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
for variant in release asan clang; do
  echo "== $variant"
  scripts/build.sh "$variant"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$variant" --output-on-failure -j "$jobs" --timeout 900
done
echo "== packages"
TAVRIN_NATIVE_BUILD=build/release scripts/test-packages.sh
echo "== windows"
TAVRIN_NATIVE_BUILD=build/release scripts/test-windows.sh
echo "== fuzz"
scripts/fuzz.sh 20
