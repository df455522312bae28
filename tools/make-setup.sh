#!/usr/bin/env bash
# Builds the add-on's setup (packaging/VellacordeSetup.nsi, with makensis) from a release folder
# that tools/release.sh built and the module, into OUTPUT. With the vendor's certificate it takes
# the release's signed programs, has makensis sign the setup's uninstaller and the setup, and
# then checks the setup's signature against that certificate, so that what it leaves is a setup
# that it has seen signed. It removes OUTPUT first: a build that fails leaves no setup, rather
# than the one of an earlier build under the same name, and it says so and exits 1.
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

rm -f -- "$output"
[[ -f "$release/VERSION" ]] || fail "$release is not a release folder (it has no VERSION): tools/release.sh builds one"
[[ -f "$module" ]] || fail "no module $module"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
defines=(-DRELEASE="$release" -DMODULE="$module" -DOUTFILE="$output")
if [[ -n "$certificate" ]]; then
  [[ -f "$certificate" ]] || fail "no certificate $certificate"
  [[ -f "$release/signed/InstallVellacordeFSX.exe" && -f "$release/signed/UninstallVellacordeFSX.exe" ]] ||
    fail "no signed programs in $release/signed: tools/release.sh --certificate, or tools/sign-release.sh, signs them"
  choose_signing_time "$timestamp"
  read_password "$certificate" "$password_file"
  # makensis signs twice, and each signing reads the password from a file: one typed or piped
  # in goes into a file of this run's own, which only its owner can read and which the run removes.
  if [[ -z "$password_file" ]]; then
    password_file="$work/password"
    (umask 077 && printf '%s\n' "$password" >"$password_file")
  fi
  # The certificate's own chain, as the file holds it, and the system's roots, to check the
  # signature against: a self-signed certificate is its own root, and a bought one chains up to
  # one of the system's. Read before makensis runs, this tells a wrong password too: makensis
  # would stop at its signing and leave its temporary file in /tmp.
  openssl pkcs12 -in "$certificate" -nokeys -passin fd:3 -out "$work/certificates.pem" 3< <(printf '%s' "$password") \
    2>"$work/openssl.log" || { cat "$work/openssl.log" >&2; fail "cannot read $certificate with that password"; }
  if [[ -f /etc/ssl/certs/ca-certificates.crt ]]; then cat /etc/ssl/certs/ca-certificates.crt >>"$work/certificates.pem"; fi
  if [[ -n "$timestamp" ]]; then when=-DTIMESTAMP="$timestamp"; else when=-DSIGNING_TIME="${signing_time[1]}"; fi
  defines+=(-DPROGRAMS="$release/signed" -DCERTIFICATE="$certificate" -DPASSWORD_FILE="$password_file" "$when")
fi

if ! makensis -V2 -NOCD "${defines[@]}" "$script" >"$work/makensis.log" 2>&1 || [[ ! -f "$output" ]]; then
  cat "$work/makensis.log" >&2
  rm -f -- "$output"
  fail "makensis failed"
fi

if [[ -n "$certificate" ]]; then
  if ! osslsigncode verify -CAfile "$work/certificates.pem" -in "$output" >"$work/verify.log" 2>&1; then
    cat "$work/verify.log" >&2
    rm -f -- "$output"
    fail "the signature of $output does not verify against $certificate"
  fi
  echo "signed with $certificate, and verified against it"
fi
sha256sum -- "$output"
