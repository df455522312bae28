#!/usr/bin/env bash
# A vendor's path, as docs/vendors.md gives it, in a copy of the source, with a company and a
# copyright outside ASCII (and outside every ANSI code page but one): the page's recipe for a
# throwaway certificate, run as it stands, whose folder and password file only their owner can
# read and which leaves no unencrypted key; a signed release with the vendor's names, built by
# one command from that folder, outside the checkout, with the certificate and its password named
# by paths relative to it; the signed setup around it, which carries the vendor's names; the
# page's commands that try a setup under Wine, run as they stand, whose setup carries the names in
# its version resource and as the publisher in Windows' entry, both read back as the UTF-16 that
# they are, and whose uninstall, run in place, has done its work when it returns; a later signed
# rebuild that names neither, which keeps them; and a rebuild whose signing fails, which leaves the
# release as it was. None of it leaves a file that git would add.
# Usage: vendor.sh SOURCE_FOLDER SETUP_FOLDER WORK_FOLDER
set -euo pipefail
source "$(dirname "$0")/copy-source.sh"
source_folder=$1
setup=$2
work=$3
rm -rf "$work"
copy_source "$source_folder" "$work/source"
page="$work/source/docs/vendors.md"
release="$work/source/build/release"
company="Société Łódź Simulations"
copyright="Copyright © 2026 Société Łódź Simulations"

failures=0
fail() {
  echo "vendor: $*"
  failures=$((failures + 1))
}

# The sh blocks of the page's section HEADING, or its block NUMBER alone.
page_blocks() {
  awk -v heading="## $1" -v number="${2:-0}" '
    $0 == heading { section = 1; next }
    /^## / { section = 0 }
    section && /^```sh$/ { block++; code = 1; next }
    code && /^```$/ { code = 0; next }
    code && (number == 0 || block == number)' "$page"
}
# Runs the sh blocks of the page's section HEADING, or its block NUMBER alone, from FOLDER, as a
# script that stops at the first command that fails; its output is in a log, shown when it does.
# Stopped early, the script still ends the display and the wineserver that the page started.
run_page() {
  local name=$1 folder=$2
  shift 2
  page_blocks "$@" >"$work/$name.commands"
  [[ -s "$work/$name.commands" ]] || { echo "vendor: no commands in the page's section \"$1\""; return 1; }
  { echo "trap 'if declare -F stop_wine_and_display >/dev/null; then stop_wine_and_display; fi' EXIT"
    cat "$work/$name.commands"; } >"$work/$name.sh"
  if ! (cd "$folder" && bash -e "$work/$name.sh") >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    return 1
  fi
}

# The recipe, in a home of its own, over a folder and a password file that others could read.
home="$work/home"
secrets="$home/signing"
mkdir -p "$secrets"
chmod 755 "$secrets"
(umask 022 && printf 'old\n' >"$secrets/password.txt")
HOME=$home run_page recipe "$work/source" Signing 1 || { echo "vendor: the page's recipe failed"; exit 1; }
[[ "$(stat -c %a "$secrets")" == 700 ]] || fail "the recipe left $secrets with mode $(stat -c %a "$secrets")"
[[ "$(stat -c %a "$secrets/password.txt")" == 600 ]] ||
  fail "the recipe left password.txt with mode $(stat -c %a "$secrets/password.txt")"
[[ ! -e "$secrets/key.pem" ]] || fail "the recipe left the unencrypted key.pem"
printf 'not the password\n' >"$secrets/wrong.txt"

# Runs a command from the secrets' folder, its output in a log that is shown when it fails.
from_secrets() {
  local log="$work/$1.log"
  shift
  if ! (cd "$secrets" && "$@") >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
}
names_are() {
  [[ "$(cat "$release/COMPANY")" == "$company" && "$(cat "$release/COPYRIGHT")" == "$copyright" ]] ||
    fail "$1: the release names \"$(cat "$release/COMPANY")\", \"$(cat "$release/COPYRIGHT")\""
}
signed_programs_verify() {
  for program in "$release"/signed/*.exe; do
    osslsigncode verify -CAfile "$secrets/certificate.pem" -in "$program" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "$1: verify refused ${program##*/}"; }
  done
}

# The value of NAME in FILE's version resource, read as Windows reads it rather than searched
# for: the String structure whose key is NAME in UTF-16 LE (its length, its value's length in
# characters, its type, 1 for text, and then the key with its null, padding to 32 bits and the
# value), its value decoded from UTF-16 LE, without the closing null.
version_string() {
  local file=$1 name=$2 key offset characters
  key=$(printf '%s' "$name" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 | tr -d ' \n')
  offset=$(LC_ALL=C grep -obUaP "$(printf '%s0000' "$key" | sed 's/../\\x&/g')" "$file" | head -n 1 | cut -d: -f1)
  [[ -n "$offset" && "$(od -An -tu2 --endian=little -j $((offset - 2)) -N 2 "$file" | tr -d ' ')" == 1 ]] || return 0
  characters=$(od -An -tu2 --endian=little -j $((offset - 4)) -N 2 "$file" | tr -d ' ')
  dd if="$file" bs=1 skip=$(((offset + ${#key} / 2 + 2 + 3) / 4 * 4)) count=$((characters * 2)) status=none |
    iconv -f UTF-16LE -t UTF-8 | tr -d '\0'
}
carries_names() {
  local got
  for field in "CompanyName|$company" "LegalCopyright|$copyright"; do
    got=$(version_string "$1" "${field%%|*}")
    [[ "$got" == "${field#*|}" ]] || fail "$2: its version resource's ${field%%|*} is \"$got\", not \"${field#*|}\""
  done
}

from_secrets release ../../source/tools/release.sh -DVELLACORDE_COMPANY="$company" -DVELLACORDE_COPYRIGHT="$copyright" \
  --certificate vendor.p12 --password-file password.txt || { echo "vendor: the signed release failed"; exit 1; }
names_are "the signed release"
signed_programs_verify "the signed release"

# The setup around the module, into the checkout's build/, as the page builds it.
cp "$setup/Vellacorde.dll" "$secrets/"
from_secrets setup ../../source/tools/make-setup.sh ../../source/build/release Vellacorde.dll \
  ../../source/build/VellacordeSetup.exe --certificate vendor.p12 --password-file password.txt ||
  fail "the signed setup failed"
carries_names "$work/source/build/VellacordeSetup.exe" "the signed setup"

# The page's try under Wine, in a prefix of its own in the copy's build/.
if run_page try "$work/source" "Try the setup under Wine"; then
  carries_names "$work/source/build/try/VellacordeSetup.exe" "the setup tried under Wine"
  for line in "setup: exit code 0" "uninstall: exit code 0"; do
    grep -qxF "$line" "$work/try.log" || { cat "$work/try.log"; fail "the try under Wine did not say \"$line\""; }
  done
  # The uninstall that a caller waits for has done its work when it returns: what the page prints
  # next is the list without the entry and the log's end of the uninstall, and no copy of the
  # uninstaller went to the temporary folder, which NSIS makes when it does not see its _?=.
  after=$(sed -n '/^uninstall: exit code /,$p' "$work/try.log")
  if grep -qF '<Path>C:\FSX\Modules\Vellacorde.dll</Path>' <<<"$after" ||
    ! grep -q 'Uninstall\.exe and its folder stay: the uninstaller runs from there' <<<"$after" ||
    ! grep -q '\] [0-9:.]* The uninstall is done\.' <<<"$after"; then
    cat "$work/try.log"
    fail "the uninstall tried under Wine returned before it had taken the entry out and logged its end"
  fi
  copies=$(compgen -G "$work/source/build/try-prefix/drive_c/users/$(id -un)/Temp/~nsu*" || true)
  [[ -z "$copies" ]] || fail "the uninstall tried under Wine copied itself to the temporary folder: $copies"
  iconv -f UTF-16 -t UTF-8 "$work/source/build/try/entry.reg" | tr -d '\r' | grep -qxF "\"Publisher\"=\"$company\"" ||
    fail "Windows' entry of the setup tried under Wine does not name \"$company\" as its publisher"
else
  fail "the page's commands that try the setup under Wine failed"
fi

from_secrets resign ../../source/tools/release.sh --certificate vendor.p12 <"$secrets/password.txt" ||
  fail "the signed rebuild failed"
names_are "a signed rebuild that named neither"
signed_programs_verify "a signed rebuild"

cp -a "$release" "$work/before"
if from_secrets wrong ../../source/tools/release.sh --certificate vendor.p12 --password-file wrong.txt; then
  fail "a rebuild signed with the wrong password succeeded"
fi
diff -r "$work/before" "$release" || fail "a rebuild whose signing failed changed the release"
[[ ! -e "$release.new" ]] || fail "a rebuild whose signing failed left $release.new"

left=$(git -C "$work/source" status --porcelain)
[[ -z "$left" ]] || fail "the vendor's path left files that git would add: $left"

((failures == 0)) || exit 1
echo "vendor release: the page's recipe, with the secrets' folder and password file only their owner's and no key left; the vendor's names, outside ASCII, kept through a signed release, its setup, a setup tried under Wine as the page does it (read back from the version resource and Windows' entry as UTF-16) and a signed rebuild; a failed rebuild left the release as it was; nothing left for git to add"
rm -rf "$work"
