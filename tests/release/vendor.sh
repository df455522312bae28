#!/usr/bin/env bash
# A vendor's path, as docs/vendors.md gives it, in a copy of the source: a signed release with
# the vendor's company and copyright, built by one command from a folder outside the checkout, with
# the certificate and its password there, named by paths relative to it; the signed setup around
# it, which carries the vendor's names; a later signed rebuild that names neither, which keeps
# them; and a rebuild whose signing fails, which leaves the release as it was.
# Usage: vendor.sh SOURCE_FOLDER SETUP_FOLDER WORK_FOLDER
set -euo pipefail
source "$(dirname "$0")/copy-source.sh"
source_folder=$1
setup=$2
work=$3
rm -rf "$work"
copy_source "$source_folder" "$work/source"
secrets="$work/secrets"
mkdir -p "$secrets"
cp "$setup/certificate.p12" "$secrets/vendor.p12"
cp "$setup/password.txt" "$secrets/password.txt"
printf 'not the password\n' >"$secrets/wrong.txt"
release="$work/source/build/release"
company="Example Software Ltd"
copyright="Copyright (C) 2026 Example Software Ltd"

failures=0
fail() {
  echo "vendor: $*"
  failures=$((failures + 1))
}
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
    osslsigncode verify -CAfile "$setup/certificate.pem" -in "$program" >"$work/verify.log" 2>&1 ||
      { cat "$work/verify.log"; fail "$1: verify refused ${program##*/}"; }
  done
}

from_secrets release ../source/tools/release.sh -DVELLACORDE_COMPANY="$company" -DVELLACORDE_COPYRIGHT="$copyright" \
  --certificate vendor.p12 --password-file password.txt || { echo "vendor: the signed release failed"; exit 1; }
names_are "the signed release"
signed_programs_verify "the signed release"

cp "$setup/Vellacorde.dll" "$secrets/"
from_secrets setup ../source/tools/make-setup.sh ../source/build/release Vellacorde.dll VellacordeSetup.exe \
  --certificate vendor.p12 --password-file password.txt || fail "the signed setup failed"
# The setup's version resource, whose strings are UTF-16 LE.
for name in "$company" "$copyright"; do
  strings -el "$secrets/VellacordeSetup.exe" | grep -qxF "$name" || fail "the setup does not carry \"$name\""
done

from_secrets resign ../source/tools/release.sh --certificate vendor.p12 <"$secrets/password.txt" ||
  fail "the signed rebuild failed"
names_are "a signed rebuild that named neither"
signed_programs_verify "a signed rebuild"

cp -a "$release" "$work/before"
if from_secrets wrong ../source/tools/release.sh --certificate vendor.p12 --password-file wrong.txt; then
  fail "a rebuild signed with the wrong password succeeded"
fi
diff -r "$work/before" "$release" || fail "a rebuild whose signing failed changed the release"
[[ ! -e "$release.new" ]] || fail "a rebuild whose signing failed left $release.new"

((failures == 0)) || exit 1
echo "vendor release: the vendor's names kept through a signed release, its setup and a signed rebuild; a failed rebuild left the release as it was"
rm -rf "$work"
