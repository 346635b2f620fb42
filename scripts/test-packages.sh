#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh), installs them on this machine with apt-get,
# uses them from /usr the way an application would, and removes them again, also when a check
# fails. Needs root or password-less sudo; skipped with a message otherwise, and also when one
# of the packages is installed already (the machine is left as it was found).
#   scripts/test-packages.sh
# Build used for the comparison and the simulated drivers: $TAVRIN_NATIVE_BUILD (default
# build/release, configured and built when needed); real images: $TAVRIN_DATA_DIR (default
# ../shared/data); parallel jobs: $JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
native="${TAVRIN_NATIVE_BUILD:-build/release}"
data="${TAVRIN_DATA_DIR:-$root/../shared/data}"
jobs="${JOBS:-$(nproc)}"
packages=(libtavrin1 libtavrin-gallery1 libtavrin-dev tavrin-tools python3-tavrin)
fail() { echo "FAIL: $*" >&2; exit 1; }

scripts/package.sh

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    SUDO=(sudo -n)
  else
    echo "note: not root and no password-less sudo: the packages are built but not installed"
    exit 0
  fi
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then
    echo "note: $p is installed on this machine already: install check skipped to leave it as found"
    exit 0
  fi
done

if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$native" -j "$jobs" --target tavrin_cli tavrin tavrin_sim_drivers
native="$(cd "$native" && pwd)"
work="$(mktemp -d)"
removed=0
remove() {
  [ "$removed" = 1 ] && return
  removed=1
  echo "== packages: apt-get remove"
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get remove -y -qq "${packages[@]}" >/dev/null || true
}
trap 'remove; rm -rf "$work"' EXIT

echo "== packages: apt-get install"
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "$root"/build/packages/*.deb >/dev/null

version="$(sed -n 's/^project(tavrin VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
/usr/bin/tavrin version | grep "^tavrin $version " >/dev/null || fail "/usr/bin/tavrin version does not print $version"
/usr/bin/tavrin version
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
readelf -d "/usr/lib/$multiarch/libtavrin.so.1" | grep 'Library soname: \[libtavrin.so.1\]' >/dev/null ||
  fail "/usr/lib/$multiarch/libtavrin.so.1 has not the SONAME libtavrin.so.1"
readelf -d "/usr/lib/$multiarch/libtavrin_gallery.so.1" | grep 'Library soname: \[libtavrin_gallery.so.1\]' >/dev/null ||
  fail "/usr/lib/$multiarch/libtavrin_gallery.so.1 has not the SONAME libtavrin_gallery.so.1"
if dpkg -L libtavrin1 libtavrin-gallery1 | grep -E '/include/|\.h$'; then fail "a runtime package ships headers"; fi
# A gallery client builds from the system's pkg-config alone, creates a gallery and counts it.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror $(env -u PKG_CONFIG_PATH pkg-config --cflags tavrin-gallery) \
  tests/c_client/gallery_client.c -o "$work/gallery_client" $(env -u PKG_CONFIG_PATH pkg-config --libs tavrin-gallery)
env -u LD_LIBRARY_PATH "$work/gallery_client" "$work/gallery_client.db" || fail "the gallery client built against /usr failed"
dpkg -L tavrin-tools | grep '/man1/tavrin\.1' >/dev/null || fail "tavrin-tools has no manual page"

# The example as the -dev package ships it, built with the system's pkg-config.
example="/usr/share/doc/libtavrin-dev/examples/scan_and_match.c"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic $(env -u PKG_CONFIG_PATH pkg-config --cflags tavrin) "$example" \
  -o "$work/scan_and_match" $(env -u PKG_CONFIG_PATH pkg-config --libs tavrin)
loaded="$(env -u LD_LIBRARY_PATH ldd "$work/scan_and_match" | awk '$1 == "libtavrin.so.1" { print $3 }')"
# (/lib may be the same directory as /usr/lib.)
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "/usr/lib/$multiarch/libtavrin.so.1")" ] ||
  fail "the example loads '$loaded', not /usr/lib/$multiarch/libtavrin.so.1"
# The separate CMake project with find_package(tavrin), finding it in /usr.
cmake -S tests/install/consumer -B "$work/consumer" -DCMAKE_BUILD_TYPE=Release >/dev/null
[ "$(sed -n 's/^tavrin_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")" = "/usr/lib/$multiarch/cmake/tavrin" ] ||
  fail "find_package(tavrin) did not find the installed package"
cmake --build "$work/consumer" >/dev/null

if [ -f "$data/fvc2002_db1_b/101_1.pgm" ]; then
  pair=("$data/fvc2002_db1_b/101_1.pgm" "$data/fvc2002_db1_b/101_2.pgm")
else
  pair=("$root/samples/synthetic_7_1.pgm" "$root/samples/synthetic_7_2.pgm")
fi
"$native/tools/tavrin" match "${pair[@]}" >"$work/match.out" || true
want="$(awk '$1 == "score" { s = $2 } $1 == "pairs" { p = $2 } END { print "score " s " pairs " p }' "$work/match.out")"
got="$(env -u LD_LIBRARY_PATH "$work/consumer/compare_images" "${pair[@]}")"
[ "$got" = "$want" ] || fail "installed: $got; build tree: $want"
echo "find_package consumer on /usr: $got"
# The Python package from /usr/lib/python3/dist-packages, with nothing else on the path.
py="$(cd "$work" && env -u LD_LIBRARY_PATH -u PYTHONPATH /usr/bin/python3 -c '
import sys, tavrin
assert tavrin.__file__.startswith("/usr/lib/python3/dist-packages/"), tavrin.__file__
m = tavrin.compare(*(tavrin.extract(p) for p in sys.argv[1:3]))
print(f"score {m.score} pairs {m.pairs}")' "${pair[@]}")" || fail "the installed Python package does not run"
[ "$py" = "$want" ] || fail "installed Python package: $py; build tree: $want"
echo "python3-tavrin on /usr: $py"
# The packages carry no driver modules: the example is pointed at the simulated ones.
mkdir -p "$work/frames" "$work/config"
cp "${pair[0]}" "$work/frames/1.pgm"
cp "${pair[1]}" "$work/frames/2.pgm"
printf 'frames = %s\n[type1]\n[type2]\n[type3]\n' "$work/frames" >"$work/sim.cfg"
env -u LD_LIBRARY_PATH TAVRIN_DRIVER_DIR="$native/drivers" TAVRIN_CONFIG_DIR="$work/config" \
  TAVRIN_SIM_CONFIG="$work/sim.cfg" "$work/scan_and_match" >"$work/example.out" ||
  { cat "$work/example.out"; fail "the example built against /usr failed"; }
grep '^comparison' "$work/example.out"

remove
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null; then fail "$p is still installed"; fi
done
echo "== packages: all passed"
