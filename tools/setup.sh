#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and is missing.
# Idempotent, and silent when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev clang-tidy
  googletest libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb xauth
  nsis osslsigncode openssl git
  # Wine's own fonts, which every prefix gets as Windows has them, and the face that stands in
  # for Tahoma where a test asks for a shorter one
  fonts-wine fonts-croscore
)
# What the benchmarks compare the program with and count its instructions by, which no test
# needs: tools/setup.sh bench
if [[ "${1:-}" == bench ]]; then packages+=(xmlstarlet linux-perf); fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
elif [[ -n "${need_update:-}" ]]; then
  apt-get update -qq >/dev/null
fi
