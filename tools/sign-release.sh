#!/usr/bin/env bash
# Signs the programs of a release folder that tools/release.sh built with the vendor's
# Authenticode certificate (osslsigncode, SHA-256), into the folder's signed/, and writes their
# sums beside those of the unsigned programs, as SHA256SUMS.signed. The unsigned programs stay as
# they are: osslsigncode remove-signature gives their bytes back from the signed ones, so that
# anyone can check a signed program against a rebuild of the commit. A signing that fails leaves
# the folder as it was, with the signed programs of an earlier signing, if any.
#
# Usage: tools/sign-release.sh RELEASE_FOLDER CERTIFICATE.p12 [--password-file FILE] [--timestamp URL]
#
# The certificate's password is read from FILE, or else from standard input (a first line; asked
# for, and not shown, when that is a terminal). The signing time is the commit's time, so that
# signing one release with one certificate gives the same bytes again; with --timestamp, an
# RFC 3161 time-stamp server (the certificate's issuer names one) countersigns the time instead
# (see tools/signing-common.sh).
set -euo pipefail
source "$(dirname "$0")/signing-common.sh"

usage() {
  echo "usage: $0 RELEASE_FOLDER CERTIFICATE.p12 [--password-file FILE] [--timestamp URL]" >&2
  exit 2
}
(($# >= 2)) || usage
release=$1
certificate=$2
shift 2
password_file=
timestamp=
while (($#)); do
  case $1 in
    --password-file) (($# >= 2)) || usage; password_file=$2; shift 2 ;;
    --timestamp) (($# >= 2)) || usage; timestamp=$2; shift 2 ;;
    *) usage ;;
  esac
done

programs=(InstallVellacordeFSX UninstallVellacordeFSX ScanOtherAccounts CheckFolderRights)
for program in "${programs[@]}"; do
  [[ -f "$release/$program.exe" ]] || { echo "$0: no $program.exe in $release" >&2; exit 1; }
done
[[ -f "$certificate" ]] || { echo "$0: no certificate $certificate" >&2; exit 1; }
choose_signing_time "$timestamp"
# Read once, and handed to each signing through a pipe of its own.
read_password "$certificate" "$password_file"

signing="$release/signed.new"
rm -rf "$signing"
mkdir "$signing"
for program in "${programs[@]}"; do
  log="$signing/$program.log"
  if ! osslsigncode sign -pkcs12 "$certificate" -readpass /dev/fd/3 -h sha256 -n "Vellacorde module for FSX" \
    "${signing_time[@]}" -in "$release/$program.exe" -out "$signing/$program.exe" 3< <(printf '%s' "$password") \
    >"$log" 2>&1; then
    cat "$log" >&2
    rm -rf "$signing"
    echo "$0: cannot sign $release/$program.exe with $certificate" >&2
    exit 1
  fi
  rm "$log"
done
rm -rf "$release/signed" "$release/SHA256SUMS.signed"
mv "$signing" "$release/signed"
(cd "$release" && sha256sum -- signed/*.exe >SHA256SUMS.signed && cat SHA256SUMS.signed)
