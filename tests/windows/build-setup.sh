#!/usr/bin/env bash
# Builds the add-on's setup with makensis around the programs and a stand-in module of a few
# bytes (there is no real module here; the setup only copies it), for the setup tests. The setup
# and its uninstaller are signed, as a vendor signs them, with a throwaway self-signed
# code-signing certificate made here (certificate.p12, its password in password.txt and the
# certificate alone in certificate.pem, against which a signature is checked).
# Usage: build-setup.sh PROGRAMS_FOLDER OUTPUT_FOLDER
set -euo pipefail
programs=$1
out=$2
mkdir -p "$out"
printf 'MZ stand-in for Vellacorde.dll\r\n' >"$out/Vellacorde.dll"

printf 'throwaway\n' >"$out/password.txt"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vellacorde test vendor" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$out/key.pem" -out "$out/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$out/key.pem" -in "$out/certificate.pem" -out "$out/certificate.p12" \
  -passout "file:$out/password.txt"

makensis -V2 -DRELEASE="$programs" -DMODULE="$out/Vellacorde.dll" -DOUTFILE="$out/VellacordeSetup.exe" \
  -DCERTIFICATE="$out/certificate.p12" -DPASSWORD_FILE="$out/password.txt" \
  "$(dirname "$0")/../../packaging/VellacordeSetup.nsi"
