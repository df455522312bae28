#!/usr/bin/env bash
# Builds the add-on's setup with makensis around the programs and a stand-in module of a few
# bytes (there is no real module here; the setup only copies it), for the setup tests.
# Usage: build-setup.sh PROGRAMS_FOLDER OUTPUT_FOLDER
set -euo pipefail
programs=$1
out=$2
mkdir -p "$out"
printf 'MZ stand-in for Vellacorde.dll\r\n' >"$out/Vellacorde.dll"
makensis -V2 -DRELEASE="$programs" -DMODULE="$out/Vellacorde.dll" -DOUTFILE="$out/VellacordeSetup.exe" \
  "$(dirname "$0")/../../packaging/VellacordeSetup.nsi"
