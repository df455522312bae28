#!/usr/bin/env bash
# Builds the add-on's setup (packaging/VellacordeSetup.nsi, with makensis) from a release folder
# that tools/release.sh built and the module, into OUTPUT, and puts into it only what it has
# checked. The programs and the module are copied into a folder of this run's own and checked
# there, and makensis reads those copies: the programs against the release's sums (SHA256SUMS,
# or SHA256SUMS.signed for the signed ones), and the module for a 32-bit Windows DLL, which the
# simulator, a 32-bit program, can load. With the vendor's certificate it takes the release's
# signed programs, checks that their unsigned bytes are the release's programs and that the
# vendor's certificate itself signed them (its fingerprint, not merely a chain to a trusted root,
# which any publicly trusted signer has), has makensis sign the setup's uninstaller and the setup,
# and checks the setup's signature the same way. Unsigned, it says so on its last line. It removes
# OUTPUT first: a build that fails leaves no setup, rather than the one of an earlier build under
# the same name, and it says why and exits 1.
#
# Usage: tools/make-setup.sh RELEASE_FOLDER MODULE OUTPUT
#                            [--certificate CERTIFICATE.p12 [--password-file FILE] [--timestamp URL]]
# Paths are the caller's. The password is read as tools/sign-release.sh reads it, and the
# signing time is the commit's unless a time-stamp server gives it (see tools/signing-common.sh).
set -euo pipefail
source "$(dirname "$0")/signing-common.sh"
script="$(dirname "$0")/../packaging/VellacordeSetup.nsi"

usage() {
  echo "usage: $0 RELEASE_FOLDER MODULE OUTPUT [--certificate CERTIFICATE.p12 [--password-file FILE] [--timestamp URL]]" >&2
  exit 2
}
fail() {
  echo "$0: $*; no setup made" >&2
  exit 1
}
(($# >= 3)) || usage
release=$1
module=$2
output=$3
shift 3
certificate=
password_file=
timestamp=
while (($#)); do
  case $1 in
    --certificate) (($# >= 2)) || usage; certificate=$2; shift 2 ;;
    --password-file) (($# >= 2)) || usage; password_file=$2; shift 2 ;;
    --timestamp) (($# >= 2)) || usage; timestamp=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ -n "$certificate" || -z "$password_file$timestamp" ]] ||
  { echo "$0: --password-file and --timestamp are for signing, which needs --certificate" >&2; exit 2; }

# The COUNT bytes of FILE at OFFSET, as od's TYPE shows them (little-endian), or nothing past its end.
bytes_at() { od -An -t"$4" --endian=little -j "$2" -N "$3" "$1" 2>/dev/null | tr -d ' \n'; }

# Why FILE is not a 32-bit Windows DLL, if it is not: a PE file (MZ, and "PE\0\0" where its DOS
# header points) whose machine is i386 (0x14c) and whose characteristics have the DLL flag (0x2000).
module_fault() {
  local file=$1 offset machine characteristics
  offset=$(bytes_at "$file" 60 4 u4)
  if [[ "$(bytes_at "$file" 0 2 x1)" != 4d5a || -z "$offset" || "$(bytes_at "$file" "$offset" 4 x1)" != 50450000 ]]; then
    echo "it is not a Windows DLL (it has no PE header)"
    return
  fi
  machine=$(bytes_at "$file" $((offset + 4)) 2 u2)
  characteristics=$(bytes_at "$file" $((offset + 22)) 2 u2)
  if [[ "$machine" != 332 ]]; then
    printf 'it is built for another processor (machine 0x%x) than the 32-bit x86 (0x14c) of the simulator, which loads only a 32-bit DLL\n' "${machine:-0}"
  elif ((!(${characteristics:-0} & 0x2000))); then
    echo "it is a Windows program, not a DLL"
  fi
}

# Whether FILE's SHA-256 is the one that SUMS (sha256sum's output) gives for NAME.
matches_sum() {
  local file=$1 sums=$2 name=$3 expected
  expected=$(awk -v name="$name" '$2 == name || $2 == "*" name { print $1 }' "$sums")
  [[ -n "$expected" && "$(sha256sum <"$file" | cut -d' ' -f1)" == "$expected" ]]
}

rm -f -- "$output"
[[ -f "$release/VERSION" ]] || fail "$release is not a release folder (it has no VERSION): tools/release.sh builds one"
[[ -f "$module" ]] || fail "no module $module"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
programs=(InstallVellacordeFSX.exe UninstallVellacordeFSX.exe ScanOtherAccounts.exe CheckFolderRights.exe)
cp -- "$module" "$work/Vellacorde.dll"
fault=$(module_fault "$work/Vellacorde.dll")
[[ -z "$fault" ]] || fail "$module cannot be the module: $fault"
mkdir "$work/programs"
defines=(-DRELEASE="$release" -DMODULE="$work/Vellacorde.dll" -DPROGRAMS="$work/programs" -DOUTFILE="$output")
if [[ -z "$certificate" ]]; then
  for program in "${programs[@]}"; do
    [[ -f "$release/$program" ]] || fail "no $program in $release"
    cp -- "$release/$program" "$work/programs/"
    matches_sum "$work/programs/$program" "$release/SHA256SUMS" "$program" ||
      fail "$release/$program is not the release's: its SHA-256 is not the one in $release/SHA256SUMS"
  done
else
  [[ -f "$certificate" ]] || fail "no certificate $certificate"
  [[ -f "$release/SHA256SUMS.signed" ]] ||
    fail "no signed programs in $release: tools/release.sh --certificate, or tools/sign-release.sh, signs them"
  mkdir "$work/unsigned"
  for program in "${programs[@]}"; do
    [[ -f "$release/signed/$program" ]] ||
      fail "no $program in $release/signed: tools/release.sh --certificate, or tools/sign-release.sh, signs it"
    cp -- "$release/signed/$program" "$work/programs/"
    matches_sum "$work/programs/$program" "$release/SHA256SUMS.signed" "signed/$program" ||
      fail "$release/signed/$program is not the signed release's: its SHA-256 is not the one in $release/SHA256SUMS.signed"
    # The signature taken off gives the bytes that were signed, which must be the release's own.
    osslsigncode remove-signature -in "$work/programs/$program" -out "$work/unsigned/$program" >/dev/null 2>&1 &&
      matches_sum "$work/unsigned/$program" "$release/SHA256SUMS" "$program" ||
      fail "$release/signed/$program is not a signing of the release's $program (SHA256SUMS)"
  done
  choose_signing_time "$timestamp"
  read_password "$certificate" "$password_file"
  # makensis signs twice, and each signing reads the password from a file: one typed or piped
  # in goes into a file of this run's own, which only its owner can read and which the run removes.
  if [[ -z "$password_file" ]]; then
    password_file="$work/password"
    (umask 077 && printf '%s\n' "$password" >"$password_file")
  fi
  # The vendor's own certificate, whose fingerprint each signature's signer must have; and its
  # chain, as the file holds it, with the system's roots, which the signature must chain up to
  # (a self-signed certificate is its own root, a bought one chains up to one of the system's).
  # Read before makensis runs, this tells a wrong password too: makensis would stop at its
  # signing and leave its temporary file in /tmp.
  openssl pkcs12 -in "$certificate" -nokeys -clcerts -passin fd:3 -out "$work/vendor.pem" 3< <(printf '%s' "$password") \
    2>"$work/openssl.log" || { cat "$work/openssl.log" >&2; fail "cannot read $certificate with that password"; }
  openssl pkcs12 -in "$certificate" -nokeys -passin fd:3 -out "$work/certificates.pem" 3< <(printf '%s' "$password") 2>/dev/null
  if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then cat /etc/ssl/certs/ca-certificates.crt >>"$work/certificates.pem"; fi
  fingerprint=$(openssl x509 -in "$work/vendor.pem" -noout -fingerprint -sha256 2>/dev/null | cut -d= -f2 | tr -d :) ||
    fail "$certificate holds no certificate of the key it holds"
  signed_by_vendor() {
    osslsigncode verify -CAfile "$work/certificates.pem" -require-leaf-hash "sha256:$fingerprint" -in "$1" \
      >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; return 1; }
  }
  for program in "${programs[@]}"; do
    signed_by_vendor "$work/programs/$program" ||
      fail "$release/signed/$program does not verify as signed by $certificate (SHA-256 fingerprint $fingerprint)"
  done
  if [[ -n "$timestamp" ]]; then when=-DTIMESTAMP="$timestamp"; else when=-DSIGNING_TIME="${signing_time[1]}"; fi
  defines+=(-DCERTIFICATE="$certificate" -DPASSWORD_FILE="$password_file" "$when")
fi

if ! makensis -V2 -NOCD "${defines[@]}" "$script" >"$work/makensis.log" 2>&1 || [[ ! -f "$output" ]]; then
  cat "$work/makensis.log" >&2
  rm -f -- "$output"
  fail "makensis failed"
fi

if [[ -n "$certificate" ]]; then
  if ! signed_by_vendor "$output"; then
    rm -f -- "$output"
    fail "the signature of $output does not verify against $certificate (SHA-256 fingerprint $fingerprint)"
  fi
  echo "the programs are the release's, as SHA256SUMS.signed and SHA256SUMS say; they and the setup are signed by $certificate (SHA-256 fingerprint $fingerprint), and verified"
  sha256sum -- "$output"
else
  sha256sum -- "$output"
  note=
  [[ -d "$release/signed" ]] && note=", although $release/signed holds signed programs (--certificate takes them)"
  echo "unsigned: neither the setup nor its programs are signed$note"
fi
