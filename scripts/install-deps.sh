#!/usr/bin/env bash
# Installs the distribution packages the build and the tests need, and only those that are missing.
# Safe to run again and again: with everything present it changes nothing and asks no registry.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libc-bin
  binutils-mingw-w64-x86-64
  libsdl2-dev scowl
  xvfb xauth xdotool imagemagick
)
# The benchmarks compare against peers from the distribution: `install-deps.sh bench` adds them.
if [ "${1:-}" = bench ]; then
  packages+=(unison)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
