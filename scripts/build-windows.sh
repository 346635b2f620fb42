#!/usr/bin/env bash
# Cross-builds the Windows variant with MinGW-w64: tavrin.dll with its import library
# libtavrin.dll.a, tavrin.exe, the simulated driver DLLs, the test programs and the example
# application (in <build>/examples); then installs the library, headers, CMake package and
# command into <build>/install (bin/tavrin.dll, lib/libtavrin.dll.a, include/tavrin/,
# lib/cmake/tavrin, bin/tavrin.exe) for MinGW applications that use find_package(tavrin).
#   scripts/build-windows.sh [release|debug]
# Build directory: $TAVRIN_WIN_BUILD (default build/windows); parallel jobs: $JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
variant="${1:-release}"
case "$variant" in
  release) type=Release ;;
  debug)   type=Debug ;;
  *) echo "usage: scripts/build-windows.sh [release|debug]" >&2; exit 2 ;;
esac
build="${TAVRIN_WIN_BUILD:-build/windows}"
jobs="${JOBS:-$(nproc)}"
toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$type" -DTAVRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
rm -rf "$build/install"
cmake --install "$build" --prefix "$build/install" >/dev/null
cmake -S examples -B "$build/examples" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="$type" \
  -DTAVRIN_BUILD_DIR="$(cd "$build" && pwd)" >/dev/null
cmake --build "$build/examples" -j "$jobs"
