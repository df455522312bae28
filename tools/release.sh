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
# The -D options go to CMake's configure. A company or copyright not given is the previous
# release's, when there is one, so that a vendor's names are not lost to a later rebuild: it is
# the vendor's setup that names them. A tree without one (a fresh clone, a CI job) gets the
# default names, and says so: a vendor names theirs on every build from a fresh tree. With a
# certificate the programs are also signed, into signed/ (see tools/sign-release.sh, which takes
# the other options; the password is read first, from the file or standard input, before the
# build). Paths are the caller's, taken from the
# folder it runs in. The release is built beside the previous one, which it replaces only once
# it is whole: a run that fails leaves the previous release as it was.
set -euo pipefail
source "$(dirname "$0")/signing-common.sh"

caller_path() { if [[ "$1" == /* ]]; then printf '%s' "$1"; else printf '%s/%s' "$PWD" "$1"; fi; }

configure=()
certificate=
password_file=
timestamp=
while (($#)); do
  case $1 in
    -D?*) configure+=("$1"); shift ;;
    --certificate | --password-file | --timestamp)
      (($# >= 2)) || { echo "$0: $1 needs a value" >&2; exit 2; }
      case $1 in
        --certificate) certificate=$(caller_path "$2") ;;
        --password-file) password_file=$(caller_path "$2") ;;
        --timestamp) timestamp=$2 ;;
      esac
      shift 2 ;;
    *) echo "$0: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ -z "$certificate" && -n "$password_file$timestamp" ]]; then
  echo "$0: --password-file and --timestamp are for signing, which needs --certificate" >&2
  exit 2
fi
if [[ -n "$certificate" ]]; then
  [[ -f "$certificate" ]] || { echo "$0: no certificate $certificate" >&2; exit 1; }
  # Asked for now, rather than after the build; and no step of the build can read it.
  read_password "$certificate" "$password_file"
fi
cd "$(dirname "$0")/.."

tools/setup.sh

programs=(InstallVellacordeFSX UninstallVellacordeFSX ScanOtherAccounts CheckFolderRights)
work=build/release-build
release=build/release
staging=build/release.new
previous=build/release.old
# A run stopped between the two renames below left the previous release aside.
if [[ ! -e "$release" && -e "$previous" ]]; then mv "$previous" "$release"; fi
rm -rf "$work" "$staging" "$previous"
trap 'rm -rf "$staging"' EXIT

kept=()
defaulted=()
for name in COMPANY COPYRIGHT; do
  given=0
  for option in "${configure[@]}"; do [[ "$option" == -DVELLACORDE_${name}[:=]* ]] && given=1; done
  if ((!given)) && [[ -f "$release/$name" ]]; then
    configure+=("-DVELLACORDE_$name=$(cat "$release/$name")")
    kept+=("$name")
  elif ((!given)); then
    defaulted+=("$name")
  fi
done

# The shipped preset without the tests, which the release does not need.
cmake --preset windows-i686 -B "$work" -DGOOGLETEST_SOURCE_DIR= "${configure[@]}" >/dev/null
cmake --build "$work" --target "${programs[@]}"

mkdir -p "$staging"
for program in "${programs[@]}"; do cp "$work/app/$program.exe" "$staging/"; done
cp "$work/app/VERSION" "$work/app/COMPANY" "$work/app/COPYRIGHT" "$staging/"
(cd "$staging" && sha256sum -- *.exe >SHA256SUMS)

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
  xargs dpkg-query -W -f '${Package} ${Version}\n' >"$staging/toolchain.txt"

if [[ -n "$certificate" ]]; then
  printf '%s\n' "$password" | tools/sign-release.sh "$staging" "$certificate" ${timestamp:+--timestamp "$timestamp"} ||
    { echo "$0: the release is not signed, and $release stays as it was" >&2; exit 1; }
fi

if [[ -e "$release" ]]; then mv "$release" "$previous"; fi
mv "$staging" "$release"
rm -rf "$previous"

echo "version: $(cat "$release/VERSION")"
for name in COMPANY COPYRIGHT; do
  note=
  [[ " ${kept[*]} " == *" $name "* ]] && note=" (kept from the previous release)"
  [[ " ${defaulted[*]} " == *" $name "* ]] && note=" (the default: -DVELLACORDE_$name names the vendor's)"
  echo "${name,,}: $(cat "$release/$name")$note"
done
cd "$release" && pwd
