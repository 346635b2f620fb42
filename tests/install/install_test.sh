#!/usr/bin/env bash
# Installs the build into a fresh staging prefix and uses it from there only, the way an
# application would: the installed example built with pkg-config, a separate CMake project
# built with find_package(tavrin), both run with nothing but the prefix on the library path,
# and their results compared with the same programs on the build tree.
#   install_test.sh BUILD_DIR SOURCE_DIR DATA_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
source="$(cd "$2" && pwd)"
data="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cmake --install "$build" --prefix "$prefix" --component sim_drivers >>"$work/install.log"
pc="$(find "$prefix" -name tavrin.pc)"
[ -n "$pc" ] || fail "no tavrin.pc installed"
libdir="$(dirname "$(dirname "$pc")")"

# The shared object: real file, SONAME link and development link; SONAME libtavrin.so.1.
real="$(cd "$libdir" && ls libtavrin.so.1.*.*)" || fail "no libtavrin.so.1.x.y in $libdir"
[ "$(readlink "$libdir/libtavrin.so.1")" = "$real" ] || fail "libtavrin.so.1 does not point at $real"
[ "$(readlink "$libdir/libtavrin.so")" = "libtavrin.so.1" ] || fail "libtavrin.so does not point at libtavrin.so.1"
readelf -d "$libdir/$real" | grep 'Library soname: \[libtavrin.so.1\]' >/dev/null || fail "SONAME is not libtavrin.so.1"
if readelf -d "$libdir/$real" | grep -E 'R(UN)?PATH' >/dev/null; then fail "installed library carries a run path"; fi
# Nothing installed refers to the build or source tree.
if grep -rlI -e "$build" -e "$source" "$prefix"; then fail "installed files name the build or source tree"; fi

# From here on: the prefix only.
export PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_PATH=""
unset TAVRIN_DRIVER_DIR
runtime=(env LD_LIBRARY_PATH="$libdir" TAVRIN_CONFIG_DIR="$work/config")
mkdir -p "$work/config"

echo "== pkg-config: the installed example"
[ "$(pkg-config --modversion tavrin)" = "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$libdir/cmake/tavrin/tavrinConfigVersion.cmake")" ] ||
  fail "pkg-config and CMake package versions differ"
example="$prefix/share/doc/tavrin/examples/scan_and_match.c"
[ -f "$example" ] || fail "the example is not installed"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic $(pkg-config --cflags tavrin) "$example" -o "$work/scan_and_match" \
  $(pkg-config --libs tavrin)
"${runtime[@]}" ldd "$work/scan_and_match" | grep "libtavrin.so.1 => $libdir/libtavrin.so.1" >/dev/null ||
  fail "the example does not load libtavrin.so.1 from the prefix"

echo "== find_package: a separate CMake project"
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  >"$work/consumer.log" || { cat "$work/consumer.log"; fail "the consumer project does not configure"; }
found="$(sed -n 's/^tavrin_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")"
[ "$found" = "$libdir/cmake/tavrin" ] || fail "find_package found $found, not the prefix"
cmake --build "$work/consumer" >>"$work/consumer.log" || { cat "$work/consumer.log"; fail "the consumer does not build"; }
# A major version the package does not claim is refused.
mkdir -p "$work/major"
printf 'cmake_minimum_required(VERSION 3.24)\nproject(m LANGUAGES C)\nfind_package(tavrin 2 REQUIRED)\n' >"$work/major/CMakeLists.txt"
if cmake -S "$work/major" -B "$work/major/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(tavrin 2) accepted version 1"
fi

# One image pair: two impressions of one finger from the real images, else the shipped samples.
if [ -f "$data/fvc2002_db1_b/101_1.pgm" ]; then
  pair=("$data/fvc2002_db1_b/101_1.pgm" "$data/fvc2002_db1_b/101_2.pgm")
else
  echo "note: $data not found, using the shipped synthetic samples"
  pair=("$source/samples/synthetic_7_1.pgm" "$source/samples/synthetic_7_2.pgm")
fi

echo "== same results as the build tree"
# compare_images against tavrin match on the build tree: the same score and pair count.
"${runtime[@]}" "$work/consumer/compare_images" "${pair[@]}" >"$work/consumer.out"
"$build/tools/tavrin" match "${pair[@]}" >"$work/match.out" || true
want="$(awk '$1 == "score" { s = $2 } $1 == "pairs" { p = $2 } END { print "score " s " pairs " p }' "$work/match.out")"
[ "$(cat "$work/consumer.out")" = "$want" ] || fail "installed: $(cat "$work/consumer.out"); build tree: $want"
echo "find_package consumer: $want"

# The example captures the pair (copied into a scratch folder of frames) through the simulated
# scanners: installed, it finds the drivers in the prefix's driver directory by itself; the
# build-tree copy is pointed at them.
mkdir -p "$work/frames"
cp "${pair[0]}" "$work/frames/1.pgm"
cp "${pair[1]}" "$work/frames/2.pgm"
printf 'frames = %s\n[type1]\n[type2]\n[type3]\n' "$work/frames" >"$work/sim.cfg"
"${runtime[@]}" TAVRIN_SIM_CONFIG="$work/sim.cfg" "$work/scan_and_match" >"$work/example-installed.out" ||
  { cat "$work/example-installed.out"; fail "the installed example failed"; }
cmake -S "$source/examples" -B "$work/example-build" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_DIR="$build" >/dev/null
cmake --build "$work/example-build" >/dev/null
rm -rf "$work/config" && mkdir -p "$work/config"
env TAVRIN_CONFIG_DIR="$work/config" TAVRIN_DRIVER_DIR="$build/drivers" TAVRIN_SIM_CONFIG="$work/sim.cfg" \
  "$work/example-build/scan_and_match" >"$work/example-build.out"
diff -u "$work/example-build.out" "$work/example-installed.out" || fail "the installed example prints differently"
grep -q '^3 scanner(s)$' "$work/example-installed.out" || fail "the installed library did not find the installed drivers"
grep '^comparison' "$work/example-installed.out"

# The installed command finds the installed drivers too (it links the library statically).
"${runtime[@]}" TAVRIN_SIM_CONFIG="$work/sim.cfg" "$prefix/bin/tavrin" devices >"$work/devices.out"
[ "$(grep -c '^0x000' "$work/devices.out")" = 3 ] || { cat "$work/devices.out"; fail "installed tavrin devices"; }
# The Python package, where it is built: imported from the prefix only, it gives the build
# tree's score.
python_module="$(find "$prefix" -name '_tavrin*.so' -print -quit)"
if [ -n "$python_module" ]; then
  echo "== python: the installed package"
  site="$(dirname "$(dirname "$python_module")")"
  got="$(cd "$work" && env -u LD_LIBRARY_PATH PYTHONPATH="$site" /usr/bin/python3 -c '
import sys, tavrin
a, b = (tavrin.extract(p) for p in sys.argv[1:3])
m = tavrin.compare(a, b)
assert tavrin._tavrin.__file__.startswith(sys.argv[3]), tavrin._tavrin.__file__
print(f"score {m.score} pairs {m.pairs}")' "${pair[@]}" "$prefix")" || fail "the installed Python package does not run"
  [ "$got" = "$want" ] || fail "installed Python package: $got; build tree: $want"
  echo "python package: $got"
fi
echo "all install checks passed"
