#!/usr/bin/env bash
# Configures and builds one variant: scripts/build.sh release|asan|clang|clang-asan
# (clang and clang-asan build with Clang instead of the default compiler)
set -euo pipefail
cd "$(dirname "$0")/.."
variant="${1:-release}"
jobs="${JOBS:-$(nproc)}"
case "$variant" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_BENCH=OFF) ;;
  clang)   flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  clang-asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_BENCH=OFF
                     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: scripts/build.sh release|asan|clang|clang-asan" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${flags[@]}" >/dev/null
cmake --build "build/$variant" -j "$jobs"
