#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (run as root or with sudo available).
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libtiff-dev
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
  clang lld libclang-rt-14-dev
  libsqlite3-dev sqlite3 libcairo2-dev
  pybind11-dev python3-pybind11 python3-pytest python3-numpy python3-pil
  python3-distributed python3-matplotlib
  libfprint-2-dev
  dpkg-dev debhelper lintian scdoc
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
