#!/usr/bin/env bash
# Builds the shipped programs (32-bit, size-optimised, static) into build/release, with their
# SHA256SUMS and a note of the toolchain packages that made them, and prints the folder's path
# last. The programs depend on nothing but the commit and that toolchain: a rebuild of the
# commit, in any folder and at any time, with the same package versions gives the same bytes.
# Beside them go the release's version (VERSION, which it prints) and the company and copyright
# that the add-on's setup names (COMPANY, COPYRIGHT), which a rebuild needs to match the setup.
#
# Usage: tools/release.sh [-DVELLACORDE_COMPANY=NAME] [-DVELLACORDE_COPYRIGHT=TEXT]
#                         [--certificate CERTIFICATE.p12 [--password-file FILE] [--timestamp URL]]
# The -D options go to CMake's configure. With a certificate the programs are also signed, into
# signed/ (see tools/sign-release.sh, which takes the other options, and the password on
# standard input when there is no file).
set -euo pipefail
cd "$(dirname "$0")/.."

configure=()
certificate=
signing=()
while (($#)); do
  case $1 in
    -D?*) configure+=("$1"); shift ;;
    --certificate) (($# >= 2)) || { echo "$0: --certificate needs a file" >&2; exit 2; }; certificate=$2; shift 2 ;;
    --password-file | --timestamp)
      (($# >= 2)) || { echo "$0: $1 needs a value" >&2; exit 2; }; signing+=("$1" "$2"); shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
if ((${#signing[@]})) && [[ -z "$certificate" ]]; then
  echo "$0: ${signing[0]} is for signing, which needs --certificate" >&2
  exit 2
fi

tools/setup.sh

programs=(InstallVellacordeFSX UninstallVellacordeFSX)
work=build/release-build
release=build/release
rm -rf "$work" "$release"
# The shipped preset without the tests, which the release does not need.
cmake --preset windows-i686 -B "$work" -DGOOGLETEST_SOURCE_DIR= "${configure[@]}" >/dev/null
cmake --build "$work" --target "${programs[@]}"

mkdir -p "$release"
for program in "${programs[@]}"; do cp "$work/app/$program.exe" "$release/"; done
cp "$work/app/VERSION" "$work/app/COMPANY" "$work/app/COPYRIGHT" "$release/"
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

if [[ -n "$certificate" ]]; then tools/sign-release.sh "$release" "$certificate" "${signing[@]}"; fi

echo "version: $(cat "$release/VERSION")"
cd "$release" && pwd
