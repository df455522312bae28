#!/usr/bin/env bash
# Builds the add-on's setup with makensis around the programs and a real, empty module, for the
# setup tests; and an older setup beside it, whose module and programs are the same but for
# bytes at their end (a PE file's overlay, which loading ignores), to install over.
# Usage: build-setup.sh PROGRAMS_FOLDER MODULE OUTPUT_FOLDER
set -euo pipefail
programs=$1
module=$2
out=$3
script="$(dirname "$0")/../../packaging/VellacordeSetup.nsi"
rm -rf "$out"
mkdir -p "$out/release" "$out/older/release"
for program in InstallVellacordeFSX.exe UninstallVellacordeFSX.exe; do
  cp "$programs/$program" "$out/release/"
  { cat "$programs/$program"; printf 'An older build\r\n'; } >"$out/older/release/$program"
done
{ cat "$module"; printf 'A newer build of the module\r\n'; } >"$out/Vellacorde.dll"
cp "$module" "$out/older/Vellacorde.dll"
for folder in "$out" "$out/older"; do
  makensis -V2 -DRELEASE="$folder/release" -DMODULE="$folder/Vellacorde.dll" -DOUTFILE="$folder/VellacordeSetup.exe" \
    "$script" &
done
wait
