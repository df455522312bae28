#!/usr/bin/env bash
# Builds the add-on's setup with makensis around the programs and a real, empty module, for the
# setup tests; and an older setup beside it, whose module and programs are the same but for
# bytes at their end (a PE file's overlay, which loading ignores), to install over. Both and
# their uninstallers are signed, as a vendor signs them, with a throwaway self-signed
# code-signing certificate made here (certificate.p12, its password in password.txt and the
# certificate alone in certificate.pem, against which a signature is checked).
# With MEGABYTES, each module carries that many random bytes more in its overlay, which no
# compression shrinks and which differ between the two, so that writing it takes a while (for the
# kill test); SCRIPT builds them from another setup script than packaging/VellacordeSetup.nsi.
# Usage: build-setup.sh PROGRAMS_FOLDER MODULE OUTPUT_FOLDER [MEGABYTES [SCRIPT]]
set -euo pipefail
programs=$1
module=$2
out=$3
megabytes=${4:-0}
script=${5:-"$(dirname "$0")/../../packaging/VellacordeSetup.nsi"}
rm -rf "$out"
mkdir -p "$out/release" "$out/older/release"
for program in InstallVellacordeFSX.exe UninstallVellacordeFSX.exe ScanOtherAccounts.exe CheckFolderRights.exe; do
  cp "$programs/$program" "$out/release/"
  { cat "$programs/$program"; printf 'An older build\r\n'; } >"$out/older/release/$program"
done
# The release's version, company and copyright, which the setup carries.
for folder in "$out/release" "$out/older/release"; do cp "$programs"/{VERSION,COMPANY,COPYRIGHT} "$folder/"; done
{ cat "$module"; head -c $((megabytes << 20)) /dev/urandom; printf 'A newer build of the module\r\n'; } >"$out/Vellacorde.dll"
{ cat "$module"; head -c $((megabytes << 20)) /dev/urandom; } >"$out/older/Vellacorde.dll"

printf 'throwaway\n' >"$out/password.txt"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vellacorde test vendor" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$out/key.pem" -out "$out/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$out/key.pem" -in "$out/certificate.pem" -out "$out/certificate.p12" \
  -passout "file:$out/password.txt"

# Wine has no real elevation: its "runas" child keeps the limited token it was started with, so
# the setups that the tests run skip the elevated copy's own check of its token
# (TEST_ELEVATION_UNCHECKED); strict\ holds one that makes it, as a shipped setup does.
builds=()
for folder in "$out" "$out/older"; do
  makensis -V2 -DRELEASE="$folder/release" -DMODULE="$folder/Vellacorde.dll" -DOUTFILE="$folder/VellacordeSetup.exe" \
    -DCERTIFICATE="$out/certificate.p12" -DPASSWORD_FILE="$out/password.txt" -DTEST_ELEVATION_UNCHECKED "$script" &
  builds+=($!)
done
mkdir -p "$out/strict"
makensis -V2 -DRELEASE="$out/release" -DMODULE="$out/Vellacorde.dll" -DOUTFILE="$out/strict/VellacordeSetup.exe" \
  "$script" &
builds+=($!)
for build in "${builds[@]}"; do wait "$build"; done

