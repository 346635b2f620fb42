#!/usr/bin/env bash
# Builds the Debian packages libtavrin1, libtavrin-gallery1, libtavrin-dev, tavrin-tools and
# python3-tavrin from debian/ with dpkg-buildpackage (in a copy of the sources, so that nothing
# is written beside the checkout) and checks them with lintian. Output: build/packages/*.deb,
# the build log and the lintian report. Parallel jobs: $JOBS.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"
out="$root/build/packages"

version="$(sed -n 's/^project(tavrin VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
changelog="$(sed -n '1s/^tavrin (\([^)]*\)).*/\1/p' debian/changelog)"
if [ "$version" != "$changelog" ]; then
  echo "package.sh: the project version is $version but debian/changelog starts with $changelog;" >&2
  echo "add a changelog entry for $version" >&2
  exit 1
fi

rm -rf "$out"
work="$out/source"
tree="$work/tavrin-$version"
mkdir -p "$tree"
trap 'rm -rf "$work"' EXIT
# The sources as they are in the working tree: tracked and new files, without ignored ones.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard | while IFS= read -r f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$tree"
else
  tar --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$tree"
fi

echo "== packages: dpkg-buildpackage (log in build/packages/build.log)"
if ! (cd "$tree" && DEB_BUILD_OPTIONS="noddebs parallel=$jobs" dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed (see build/packages/build.log)" >&2
  exit 1
fi
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out/"

echo "== packages: lintian (report in build/packages/lintian.txt)"
status=0
lintian --fail-on error --display-info "$out"/*.changes >"$out/lintian.txt" 2>&1 || status=$?
cat "$out/lintian.txt"
if [ "$status" -ne 0 ]; then
  echo "package.sh: lintian reports errors" >&2
  exit 1
fi
ls -1 "$out"/*.deb
