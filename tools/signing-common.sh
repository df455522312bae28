# shellcheck shell=bash
# Sourced by the scripts that sign with the vendor's certificate (tools/release.sh,
# tools/sign-release.sh, tools/make-setup.sh): how each takes the certificate's password and the
# signing time, so that a vendor gives them the same way to all three.

# Reads the certificate's password into $password: the first line of FILE when one is given, or
# else of standard input. Typed at a terminal it is asked for on standard error and not shown,
# as ssh-keygen and gpg ask; echo goes off before the prompt is written, so that nothing typed
# after the prompt can show. It never goes on a command line, where other users would see it.
# Usage: read_password CERTIFICATE [FILE]
read_password() {
  local certificate=$1 file=${2:-} saved status=0
  password=
  [[ -z "$file" || -r "$file" ]] || { echo "$0: cannot read the password file $file" >&2; exit 1; }
  if [[ -z "$file" && -t 0 ]]; then
    saved=$(stty -g)
    # Interrupted, the terminal gets its echo back all the same.
    trap 'stty "$saved"; exit 130' INT TERM
    stty -echo
    printf 'Password of %s: ' "$certificate" >&2
    IFS= read -r password || [[ -n "$password" ]] || status=1
    stty "$saved"
    trap - INT TERM
    printf '\n' >&2
    ((status == 0)) || { echo "$0: no password typed" >&2; exit 1; }
  else
    IFS= read -r password <"${file:-/dev/stdin}" || [[ -n "$password" ]] ||
      { echo "$0: no password in ${file:-standard input}" >&2; exit 1; }
  fi
}

# Sets $signing_time to osslsigncode's options for the time of a signing. By default it is the
# commit's time, so that signing the same files with the same certificate gives the same bytes
# again. With a time-stamp server's URL, the server countersigns the time instead, which keeps
# the signature valid after the certificate has expired; the bytes then differ each time.
# Usage: choose_signing_time [URL]
choose_signing_time() {
  local timestamp=${1:-} source_folder commit_time
  if [[ -n "$timestamp" ]]; then
    signing_time=(-ts "$timestamp")
    return
  fi
  source_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if ! commit_time=$(git -C "$source_folder" log -1 --format=%ct 2>/dev/null); then
    echo "$0: cannot tell the commit's time, the signing time, from $source_folder: it is not a git checkout" >&2
    exit 1
  fi
  signing_time=(-time "$commit_time")
}
