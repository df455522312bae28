#!/usr/bin/env bash
# Builds the shipped programs (32-bit, size-optimised, static) into build/release, with their
# SHA256SUMS and a note of the toolchain packages that made them, and prints the folder's path
# last. The programs depend on nothing but the commit and that toolchain: a rebuild of the
# commit, in any folder and at any time, with the same package versions gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

programs=(InstallVellacordeFSX UninstallVellacordeFSX)
work=build/release-build
release=build/release
rm -rf "$work" "$release"
# The shipped preset without the tests, which the release does not need.
cmake --preset windows-i686 -B "$work" -DGOOGLETEST_SOURCE_DIR= >/dev/null
cmake --build "$work" --target "${programs[@]}"

mkdir -p "$release"
for program in "${programs[@]}"; do cp "$work/app/$program.exe" "$release/"; done
(cd "$release" && sha256sum -- *.exe >SHA256SUMS)

# The packages whose files go into the programs' bytes: the compiler, its runtime, the Windows
# headers and libraries, the assembler and the linker.
compiler=i686-w64-mingw32-g++-posix
files=(
  "$(readlink -f "$(command -v "$compiler")")"
  "$("$compiler" -print-prog-name=cc1plus)"
  "$("$compiler" -print-file-name=libstdc++.a)"
  "$("$compiler" -print-file-name=libgcc.a)"
  "$(readlink -f "$("$compiler" -print-file-name=crt2.o)")"
  "$(readlink -f "$(command -v i686-w64-mingw32-ld)")"
)
dpkg -S "${files[@]}" | cut -d: -f1 | sort -u |
  xargs dpkg-query -W -f '${Package} ${Version}\n' >"$release/toolchain.txt"

cd "$release" && pwd
