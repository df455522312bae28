#!/usr/bin/env bash
# Builds the shipped 32-bit programs and runs them under Wine on a demo set-up of its own: a Wine
# prefix under build/ whose registry holds the simulator's SetupPath and whose user has an add-on
# list with another add-on in it. Runs the installer, then the uninstaller, and prints the list
# before and after each run, each exit code and the backup.
# DEMO_BUILD_DIR and DEMO_PREFIX choose other folders for the build and the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

build=${DEMO_BUILD_DIR:-build/windows-i686}
cmake --preset windows-i686 -B "$build" >/dev/null
cmake --build "$build" --target InstallVellacordeFSX UninstallVellacordeFSX >/dev/null
programs=$(pwd)/$build/app

export WINEPREFIX=${DEMO_PREFIX:-$(pwd)/build/demo-prefix}
source tools/wine-env.sh
wine_prefix_ready

# The program's window needs a display; one of its own, gone when the demo ends.
start_display
log=$(mktemp)
cleanup() {
  stop_wine_and_display
  rm -f "$log"
}
trap cleanup EXIT

# Wine's programs print to a file, not a pipe: their helpers hold a pipe open after they end.
wine_output() {
  wine "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
  tr -d '\r' <"$log"
}

# As the simulator's set-up leaves it: its folder in the registry view of 32-bit programs.
wine_output reg add 'HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\10.0' \
  /v SetupPath /t REG_SZ /d 'C:\Program Files\Microsoft Games\Microsoft Flight Simulator X' /reg:32 /f >/dev/null

app_data=$(wine_output cmd /c echo %APPDATA%)
list_folder=$(wine_output winepath -u "$app_data\\Microsoft\\FSX")
mkdir -p "$list_folder"
rm -f "$list_folder/DLL.sav"
# The list as a user with one add-on has it.
printf '%s\r\n' \
  '<?xml version="1.0" encoding="Windows-1252"?>' \
  '<SimBase.Document Type="Launch" version="1,0">' \
  '  <Descr>Launch</Descr>' \
  '  <Filename>dll.xml</Filename>' \
  '  <Disabled>False</Disabled>' \
  '  <Launch.ManualLoad>False</Launch.ManualLoad>' \
  '  <Launch.Addon>' \
  '    <Name>Another add-on</Name>' \
  '    <Disabled>False</Disabled>' \
  '    <Path>Modules\AnotherAddon.dll</Path>' \
  '  </Launch.Addon>' \
  '</SimBase.Document>' >"$list_folder/DLL.XML"

show() {
  echo "== $1 ($app_data\\Microsoft\\FSX\\$(basename "$2"))"
  tr -d '\r' <"$2"
  echo
}

show "The add-on list before the runs" "$list_folder/DLL.XML"
status=0
for program in InstallVellacordeFSX UninstallVellacordeFSX; do
  echo "== Running $programs/$program.exe"
  code=0
  wine "$programs/$program.exe" >"$log" 2>&1 || code=$?
  echo "exit code $code"
  echo
  show "The add-on list after $program" "$list_folder/DLL.XML"
  show "The backup" "$list_folder/DLL.sav"
  [[ $code -eq 0 ]] || status=$code
done
exit $status
