#!/usr/bin/env bash
# Signs the programs of a release folder that tools/release.sh built with the vendor's
# Authenticode certificate (osslsigncode, SHA-256), into the folder's signed/, and writes their
# sums beside those of the unsigned programs, as SHA256SUMS.signed. The unsigned programs stay as
# they are: osslsigncode remove-signature gives their bytes back from the signed ones, so that
# anyone can check a signed program against a rebuild of the commit.
#
# Usage: tools/sign-release.sh RELEASE_FOLDER CERTIFICATE.p12 [--password-file FILE] [--timestamp URL]
#
# The certificate's password is read from FILE, or else from standard input (a first line), and
# never goes on a command line, where other users would see it. The signing time is the commit's
# time, so that signing one release with one certificate gives the same bytes again. With
# --timestamp, an RFC 3161 time-stamp server (the certificate's issuer names one) countersigns the
# time instead, which keeps the signature valid after the certificate has expired; the bytes then
# differ from one signing to the next.
set -euo pipefail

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

programs=(InstallVellacordeFSX UninstallVellacordeFSX)
for program in "${programs[@]}"; do
  [[ -f "$release/$program.exe" ]] || { echo "$0: no $program.exe in $release" >&2; exit 1; }
done
[[ -f "$certificate" ]] || { echo "$0: no certificate $certificate" >&2; exit 1; }

if [[ -n "$timestamp" ]]; then
  when=(-ts "$timestamp")
else
  source_folder="$(dirname "$0")/.."
  if ! commit_time=$(git -C "$source_folder" log -1 --format=%ct 2>/dev/null); then
    echo "$0: cannot tell the commit's time, the signing time, from $source_folder: it is not a git checkout" >&2
    exit 1
  fi
  when=(-time "$commit_time")
fi

# Standard input can be read once, and there are two programs to sign: the password is kept
# here, and handed to each signing through a pipe of its own.
IFS= read -r password <"${password_file:-/dev/stdin}" || [[ -n "$password" ]] ||
  { echo "$0: no password in ${password_file:-standard input}" >&2; exit 1; }

rm -rf "$release/signed" "$release/SHA256SUMS.signed"
mkdir "$release/signed"
for program in "${programs[@]}"; do
  log="$release/signed/$program.log"
  if ! osslsigncode sign -pkcs12 "$certificate" -readpass /dev/fd/3 -h sha256 -n "Vellacorde module for FSX" "${when[@]}" \
    -in "$release/$program.exe" -out "$release/signed/$program.exe" 3< <(printf '%s' "$password") >"$log" 2>&1; then
    cat "$log" >&2
    rm -rf "$release/signed"
    echo "$0: cannot sign $release/$program.exe with $certificate" >&2
    exit 1
  fi
  rm "$log"
done
(cd "$release" && sha256sum -- signed/*.exe >SHA256SUMS.signed && cat SHA256SUMS.signed)
