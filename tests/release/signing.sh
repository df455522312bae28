#!/usr/bin/env bash
# Signs a release that tools/release.sh built, three times, with the throwaway certificate that
# the setup tests' build made, and builds a signed setup around the signed programs with
# tools/make-setup.sh, twice. Checks them by osslsigncode's exit codes alone: its verify accepts
# each signed file against the certificate, and refuses it once a byte of a section's raw data is
# changed; remove-signature gives each program's unsigned bytes back; the signings, and the two
# builds of the setup, give the same bytes. The password is taken from standard input, from a
# file, and typed at a terminal, where it is asked for and not shown. A vendor whose certificate
# a CA issued gets a setup; make-setup.sh leaves none, and says why, for each input it must not
# take: a wrong password, signed programs that do not verify as signed by the vendor's own
# certificate (one whose issuer is nowhere, or another of the vendor's CA), a program that is not
# the release's (unsigned among the signed ones, or signed with sums to match, or unsigned), and
# a module that is not a 32-bit Windows DLL. Unsigned, it says so on its last line.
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

# With the password on standard input, from a file, and typed at a terminal: the same bytes.
"$source_folder/tools/sign-release.sh" "$release" "$certificate" <"$setup/password.txt" >/dev/null
cp -r "$release/signed" "$work/first"
cp "$release/SHA256SUMS.signed" "$work/first.sums"
same_as_first() {
  diff -r "$work/first" "$release/signed" || fail "$1 differs from the first"
  cmp -s "$work/first.sums" "$release/SHA256SUMS.signed" || fail "$1 has other sums than the first"
}
# A second apart at least, so that a signing time taken from the clock would differ.
sleep 1
"$source_folder/tools/sign-release.sh" "$release" "$certificate" --password-file "$setup/password.txt" >/dev/null
same_as_first "the signing with a password file"
(cd "$release" && sha256sum --quiet -c SHA256SUMS.signed) || fail "the signed programs' sums do not match them"

# At a terminal (script's), the standard output going to a file, so that the terminal shows
# what goes to standard error and what it echoes. The password is typed once the prompt is
# there, as a person types it (or after a minute without one, when the check below fails).
rm -rf "$release/signed"
{
  for ((tenths = 0; tenths < 600; tenths++)); do grep -q "Password of" "$work/terminal" 2>/dev/null && break; sleep 0.1; done
  cat "$setup/password.txt"
} | script -qefc "$(printf '%q ' "$source_folder/tools/sign-release.sh" "$release" "$certificate") >$(printf '%q' "$work/terminal.out")" \
  "$work/terminal" >/dev/null || fail "the signing with the password typed at a terminal failed"
grep -q "Password of .*certificate.p12: " "$work/terminal" || fail "no prompt for the password on the terminal"
! grep -qF "$(cat "$setup/password.txt")" "$work/terminal" || fail "the password typed at the terminal was shown"
! grep -q "Password of" "$work/terminal.out" || fail "the prompt went to standard output"
same_as_first "the signing with the password typed at a terminal"

# The setup, signed at the commit's time as the programs are, from files of another date the
# second time.
make_setup() {
  local release=$1 module=$2 output=$3 p12=${4:-} password_file=${5:-}
  "$source_folder/tools/make-setup.sh" "$release" "$module" "$output" \
    ${p12:+--certificate "$p12" --password-file "$password_file"} >"$work/make-setup.log" 2>&1
}
for build in first second; do
  make_setup "$release" "$setup/Vellacorde.dll" "$work/$build-setup.exe" "$certificate" "$setup/password.txt" ||
    { cat "$work/make-setup.log"; exit 1; }
  sleep 1
  touch "$release"/signed/*.exe "$setup/Vellacorde.dll"
done
cmp -s "$work/first-setup.exe" "$work/second-setup.exe" || fail "two builds of the signed setup differ"
make_setup "$release" "$setup/Vellacorde.dll" "$work/unsigned-setup.exe" || { cat "$work/make-setup.log"; exit 1; }
[[ "$(tail -n 1 "$work/make-setup.log")" == "unsigned: neither the setup nor its programs are signed, although"* ]] ||
  { cat "$work/make-setup.log"; fail "an unsigned setup built where signed programs are did not say so last"; }

# A vendor whose certificate a CA issued, with the CA's certificate in the vendor's file, as a
# bought one comes; another certificate of the same CA, which a check of the chain alone takes
# for the vendor's; and one whose issuer is nowhere to be found (neither in the certificate's
# file nor among the system's roots).
printf 'not the password\n' >"$work/wrong.txt"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vellacorde test issuer" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$work/issuer.key" -out "$work/issuer.pem" 2>/dev/null
issue() {
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$work/$1.key" 2>/dev/null |
    openssl x509 -req -CA "$work/issuer.pem" -CAkey "$work/issuer.key" -days 2 -out "$work/$1.pem" \
      -extfile <(printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n') 2>/dev/null
  openssl pkcs12 -export -inkey "$work/$1.key" -in "$work/$1.pem" "${@:3}" -out "$work/$1.p12" \
    -passout "file:$setup/password.txt"
}
issue issued "Vellacorde test vendor"
issue bought "Vellacorde test vendor with a CA" -certfile "$work/issuer.pem"
issue other "Another signer of the same CA"
# Release folders, each a copy of the signed one, signed as their names say.
sign_copy() {
  cp -r "$release" "$work/$1"
  "$source_folder/tools/sign-release.sh" "$work/$1" "$2" --password-file "$setup/password.txt" >/dev/null
}
sign_copy bought "$work/bought.p12"
make_setup "$work/bought" "$setup/Vellacorde.dll" "$work/bought-setup.exe" "$work/bought.p12" "$setup/password.txt" ||
  { cat "$work/make-setup.log"; fail "a vendor whose certificate a CA issued got no setup"; }
sign_copy other "$work/other.p12"
cp -r "$release" "$work/unsigned-in-signed"
cp "$release/InstallVellacordeFSX.exe" "$work/unsigned-in-signed/signed/"
# Signed, with sums to match, but from a program other than the release's.
cp -r "$release" "$work/changed-then-signed"
printf 'more\r\n' >>"$work/changed-then-signed/InstallVellacordeFSX.exe"
"$source_folder/tools/sign-release.sh" "$work/changed-then-signed" "$certificate" --password-file "$setup/password.txt" >/dev/null
cp "$release/InstallVellacordeFSX.exe" "$work/changed-then-signed/"
cp -r "$release" "$work/changed-unsigned"
printf 'more\r\n' >>"$work/changed-unsigned/UninstallVellacordeFSX.exe"
# Modules that the simulator, a 32-bit program, cannot load.
printf 'not a DLL' >"$work/text.dll"
head -c 64 "$setup/Vellacorde.dll" >"$work/cut.dll"
cp "$setup/Vellacorde.dll" "$work/x86-64.dll"
pe=$(od -An -tu4 --endian=little -j 60 -N 4 "$setup/Vellacorde.dll" | tr -d ' ')
printf '\x64\x86' | dd of="$work/x86-64.dll" bs=1 seek=$((pe + 4)) conv=notrunc status=none
while IFS='|' read -r case folder module p12 password_file reason; do
  cp "$work/second-setup.exe" "$work/refused-setup.exe"
  if make_setup "$folder" "$module" "$work/refused-setup.exe" "$p12" "$password_file"; then
    fail "make-setup succeeded $case"
  elif [[ -e "$work/refused-setup.exe" ]]; then
    fail "make-setup left a setup behind $case"
  elif ! grep -qF "$reason" "$work/make-setup.log" || ! grep -q "; no setup made$" "$work/make-setup.log"; then
    cat "$work/make-setup.log"
    fail "make-setup did not say \"$reason\", and that it made no setup, $case"
  fi
done <<CASES
with the wrong password|$release|$setup/Vellacorde.dll|$certificate|$work/wrong.txt|cannot read $certificate with that password
with a certificate that does not verify|$release|$setup/Vellacorde.dll|$work/issued.p12|$setup/password.txt|does not verify as signed by $work/issued.p12
with programs signed by another certificate of the vendor's CA|$work/other|$setup/Vellacorde.dll|$work/bought.p12|$setup/password.txt|does not verify as signed by $work/bought.p12
with an unsigned program among the signed ones|$work/unsigned-in-signed|$setup/Vellacorde.dll|$certificate|$setup/password.txt|signed/InstallVellacordeFSX.exe is not the signed release's
with a signed program that is not the release's|$work/changed-then-signed|$setup/Vellacorde.dll|$certificate|$setup/password.txt|is not a signing of the release's InstallVellacordeFSX.exe
unsigned, with a program that is not the release's|$work/changed-unsigned|$setup/Vellacorde.dll|||UninstallVellacordeFSX.exe is not the release's
with a text file as the module|$release|$work/text.dll|||it is not a Windows DLL (it has no PE header)
with a module cut short|$release|$work/cut.dll|||it is not a Windows DLL (it has no PE header)
with a 64-bit module|$release|$work/x86-64.dll|$certificate|$setup/password.txt|it is built for another processor (machine 0x8664)
with a program as the module|$release|$release/InstallVellacordeFSX.exe|||it is a Windows program, not a DLL
CASES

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
echo "signed release: ${#signed[@]} files verified and refused once changed, the unsigned programs given back; three signings, and two builds of the setup, identical; no setup left when its signing failed or did not verify"
rm -rf "$work"
