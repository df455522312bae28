#!/usr/bin/env bash
# Signs a release that tools/release.sh built, twice, with the throwaway certificate that the
# setup tests' build made, and builds a signed setup around the signed programs, twice. Checks
# them by osslsigncode's exit codes alone: its verify accepts each signed file against the
# certificate, and refuses it once a byte of a section's raw data is changed; remove-signature
# gives each program's unsigned bytes back; two signings, and two builds of the setup, give the
# same bytes.
# Usage: signing.sh RELEASE_FOLDER SETUP_FOLDER WORK_FOLDER
set -euo pipefail
source_folder="$(dirname "$0")/../.."
release=$1
setup=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
certificate="$setup/certificate.p12"

failures=0
fail() {
  echo "signing: $*"
  failures=$((failures + 1))
}

verifies() { osslsigncode verify -CAfile "$setup/certificate.pem" -in "$1" >"$work/verify.log" 2>&1; }

# A copy of the file with one byte changed, inside the raw data of its code section: what the
# signature covers, unlike the PE checksum or the signature itself.
changed_copy() {
  local offset byte
  offset=$((0x$(i686-w64-mingw32-objdump -h "$1" | awk '$2 == ".text" { print $6 }') + 64))
  byte=$(od -An -tu1 -j "$offset" -N1 "$1")
  cp "$1" "$2"
  printf "\\$(printf '%03o' $((byte ^ 0xff)))" | dd of="$2" bs=1 seek="$offset" conv=notrunc status=none
}

# Once with the password on standard input, once from a file: the same bytes.
"$source_folder/tools/sign-release.sh" "$release" "$certificate" <"$setup/password.txt" >/dev/null
cp -r "$release/signed" "$work/first"
cp "$release/SHA256SUMS.signed" "$work/first.sums"
# A second apart at least, so that a signing time taken from the clock would differ.
sleep 1
"$source_folder/tools/sign-release.sh" "$release" "$certificate" --password-file "$setup/password.txt" >/dev/null
diff -r "$work/first" "$release/signed" || fail "two signings of one release differ"
cmp -s "$work/first.sums" "$release/SHA256SUMS.signed" || fail "two signings of one release have different sums"
(cd "$release" && sha256sum --quiet -c SHA256SUMS.signed) || fail "the signed programs' sums do not match them"

# The setup, signed at the commit's time as the programs are, from files of another date the
# second time.
commit_time=$(git -C "$source_folder" log -1 --format=%ct)
for build in first second; do
  if ! makensis -V2 -DRELEASE="$release" -DPROGRAMS="$release/signed" -DMODULE="$setup/Vellacorde.dll" \
    -DOUTFILE="$work/$build-setup.exe" -DCERTIFICATE="$certificate" -DPASSWORD_FILE="$setup/password.txt" \
    -DSIGNING_TIME="$commit_time" "$source_folder/packaging/VellacordeSetup.nsi" >"$work/makensis.log" 2>&1; then
    cat "$work/makensis.log"
    exit 1
  fi
  sleep 1
  touch "$release"/signed/*.exe "$setup/Vellacorde.dll"
done
cmp -s "$work/first-setup.exe" "$work/second-setup.exe" || fail "two builds of the signed setup differ"

signed=("$release"/signed/*.exe "$work/first-setup.exe")
for file in "${signed[@]}"; do
  name=${file##*/}
  verifies "$file" || { cat "$work/verify.log"; fail "verify refused $name"; }
  changed_copy "$file" "$work/changed.exe"
  ! verifies "$work/changed.exe" || fail "verify accepted $name with a byte of its code changed"
done
for program in "$release"/*.exe; do
  rm -f "$work/unsigned.exe"
  osslsigncode remove-signature -in "$release/signed/${program##*/}" -out "$work/unsigned.exe" >/dev/null 2>&1 &&
    cmp -s "$work/unsigned.exe" "$program" ||
    fail "remove-signature did not give ${program##*/}'s unsigned bytes back"
done

((failures == 0)) || exit 1
echo "signed release: ${#signed[@]} files verified and refused once changed, the unsigned programs given back; two signings, and two builds of the setup, identical"
rm -rf "$work"
