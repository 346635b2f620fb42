#!/usr/bin/env bash
# Cross-builds the Windows variant and runs its test suite under Wine, one Wine process per
# suite, with a virtual X server for the display tests. Then checks that the Windows and Linux
# builds compute bit-identical results (tavrin digest over the real images, when present) and
# that the example application prints the same on both, and that a MinGW application built
# against the install prefix with find_package(tavrin) gives the Linux build's score.
#   scripts/test-windows.sh
# Windows build: $TAVRIN_WIN_BUILD (default build/windows); Linux build used for the
# comparison: $TAVRIN_NATIVE_BUILD (default build/release, configured and built when needed);
# real images: $TAVRIN_DATA_DIR (default ../shared/data); parallel jobs: $JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

# Everything below runs under one virtual X server (unless a display is there already).
if [ -z "${DISPLAY:-}" ] && [ -z "${TAVRIN_UNDER_XVFB:-}" ]; then
  exec env TAVRIN_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
fi

build="${TAVRIN_WIN_BUILD:-build/windows}"
native="${TAVRIN_NATIVE_BUILD:-build/release}"
data="${TAVRIN_DATA_DIR:-$root/../shared/data}"
jobs="${JOBS:-$(nproc)}"

echo "== windows: cross-build"
scripts/build-windows.sh release
build="$(cd "$build" && pwd)"

# A Wine prefix of our own inside the build directory; the first start creates it. No Mono
# or Gecko installers, no debug chatter, and no crash debugger: under the virtual display it
# would wait for someone to close its window, so a crashing test would hang until its timeout
# instead of failing at once. The server stays up for the whole run.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Wine's own background processes start with the first program and keep its output open:
# start them here, away from ctest, which would otherwise wait for them to close it.
[ -f "$WINEPREFIX/system.reg" ] || echo "== windows: creating the Wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1 || true
winpath() { winepath -w "$1" 2>/dev/null; }

echo "== windows: tests under Wine"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900

echo "== windows: same results as the Linux build"
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" -j "$jobs" --target tavrin_cli tavrin tavrin_sim_drivers
native="$(cd "$native" && pwd)"
scratch="$(mktemp -d)"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

if [ -d "$data" ]; then
  folders=()
  for d in "$data"/*/; do folders+=("${d%/}"); done
  win_folders=()
  for d in "${folders[@]}"; do win_folders+=("$(winpath "$d")"); done
  "$native/tools/tavrin" digest --first 12 "${folders[@]}" > "$scratch/digest-linux.txt"
  wine "$build/tools/tavrin.exe" digest --first 12 "${win_folders[@]}" | tr -d '\r' > "$scratch/digest-windows.txt"
  if ! diff -u "$scratch/digest-linux.txt" "$scratch/digest-windows.txt"; then
    echo "tavrin digest differs between the Linux and the Windows build" >&2
    exit 1
  fi
  echo "digest identical: $(tail -n 1 "$scratch/digest-linux.txt")"
else
  echo "note: $data not found, digest comparison skipped"
fi

cmake -S examples -B "$native/examples" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_DIR="$native" >/dev/null
cmake --build "$native/examples" -j "$jobs"
# With the real images, the simulated type 1 scanner shows them as its frames.
mkdir -p "$scratch/config"
printf '[type1]\n[type2]\n[type3]\n' > "$scratch/sim-linux.cfg"
cp "$scratch/sim-linux.cfg" "$scratch/sim-windows.cfg"
if [ -d "$data/fvc2000_db1_b" ]; then
  printf 'frames = %s\n[type1]\nflat_size = 300x300\n' "$data/fvc2000_db1_b" > "$scratch/sim-linux.cfg"
  printf 'frames = %s\n[type1]\nflat_size = 300x300\n' "$(winpath "$data/fvc2000_db1_b")" > "$scratch/sim-windows.cfg"
fi
TAVRIN_DRIVER_DIR="$native/drivers" TAVRIN_CONFIG_DIR="$scratch/config" TAVRIN_SIM_CONFIG="$scratch/sim-linux.cfg" \
  "$native/examples/scan_and_match" > "$scratch/example-linux.txt"
TAVRIN_DRIVER_DIR="$(winpath "$build/drivers")" TAVRIN_SIM_CONFIG="$(winpath "$scratch/sim-windows.cfg")" \
  wine "$build/examples/scan_and_match.exe" | tr -d '\r' > "$scratch/example-windows.txt"
if ! diff -u "$scratch/example-linux.txt" "$scratch/example-windows.txt"; then
  echo "the example prints differently on Linux and on Windows" >&2
  exit 1
fi
cat "$scratch/example-windows.txt"

echo "== windows: find_package(tavrin) from the install prefix"
# A cross toolchain searches packages below its root path only: the package is named directly.
cmake -S tests/install/consumer -B "$build/consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -Dtavrin_DIR="$build/install/lib/cmake/tavrin" >/dev/null
cmake --build "$build/consumer" >/dev/null
cp "$build/install/bin/tavrin.dll" "$build/consumer/"
if [ -f "$data/fvc2002_db1_b/101_1.pgm" ]; then
  pair=("$data/fvc2002_db1_b/101_1.pgm" "$data/fvc2002_db1_b/101_2.pgm")
else
  pair=("$root/samples/synthetic_7_1.pgm" "$root/samples/synthetic_7_2.pgm")
fi
"$native/tools/tavrin" match "${pair[@]}" > "$scratch/match-linux.txt" || true
want="$(awk '$1 == "score" { s = $2 } $1 == "pairs" { p = $2 } END { print "score " s " pairs " p }' "$scratch/match-linux.txt")"
got="$(wine "$build/consumer/compare_images.exe" "$(winpath "${pair[0]}")" "$(winpath "${pair[1]}")" | tr -d '\r')"
if [ "$got" != "$want" ]; then
  echo "the installed DLL gives '$got', the Linux build '$want'" >&2
  exit 1
fi
echo "find_package consumer under Wine: $got"
echo "== windows: all passed"
