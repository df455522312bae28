#!/usr/bin/env bash
# Start-up of the installer under Wine against the empty window of bench/EmptyWindow.cpp: both
# are run in turn, runs times each, under one wineserver and one X display, and the median wall
# time of each from start to exit is printed, in milliseconds, as "<installer> <empty window>".
# The installer finds a typical add-on list, the one in front of every run, and adds its entry.
#   bench/startup.sh INSTALLER.exe EMPTY_WINDOW.exe [runs]
set -euo pipefail
installer=$(realpath "$1")
emptyWindow=$(realpath "$2")
runs=${3:-20}
root=$(cd "$(dirname "$0")/.." && pwd)

# A prefix of the benchmark's own, so that its registry value and list meet no test's.
export WINEPREFIX="$root/build/bench-wine/prefix"
source "$root/tools/wine-env.sh"
wine_prefix_ready
work=$(mktemp -d)
cleanup() {
  stop_wine_and_display
  rm -rf "$work"
}
trap cleanup EXIT

start_display
# One wineserver for the whole run, so that no run pays for starting it.
wineserver -p >/dev/null 2>&1 || true  # one already running serves as well

wine reg add 'HKLM\SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\10.0' /v SetupPath /t REG_SZ \
  /d 'C:\FSX' /reg:32 /f >"$work/reg.log" 2>&1
wine cmd /c 'echo %APPDATA%' >"$work/appdata" 2>/dev/null
wine winepath -u "$(tr -d '\r' <"$work/appdata")" >"$work/appdata.unix" 2>/dev/null
listFolder="$(cat "$work/appdata.unix")/Microsoft/FSX"
mkdir -p "$listFolder"
cat >"$work/DLL.XML" <<'LIST'
<?xml version="1.0" encoding="Windows-1252"?>
<SimBase.Document Type="Launch" version="1,0">
  <Descr>Launch</Descr>
  <Filename>dll.xml</Filename>
  <Disabled>False</Disabled>
  <Launch.ManualLoad>False</Launch.ManualLoad>
  <Launch.Addon>
    <Name>Object Placement Tool</Name>
    <Disabled>False</Disabled>
    <ManualLoad>False</ManualLoad>
    <Path>bglmanx.dll</Path>
  </Launch.Addon>
  <Launch.Addon>
    <Name>SimConnect Bridge</Name>
    <Disabled>False</Disabled>
    <ManualLoad>False</ManualLoad>
    <Path>C:\Program Files (x86)\SimConnect Bridge\bridge.dll</Path>
    <DllStartName>module_init</DllStartName>
    <DllStopName>module_deinit</DllStopName>
  </Launch.Addon>
</SimBase.Document>
LIST
sed -i 's/$/\r/' "$work/DLL.XML"

# Milliseconds from start to exit; Wine's output goes to a file, as a pipe would be held open.
# Each run starts with nothing waiting to be written, as on a user's machine: the installer's
# flush of its new list would otherwise also write the list this script has just put in place.
run() {
  local start end
  sync
  start=$EPOCHREALTIME
  timeout 60 wine "$1" >"$work/out.log" 2>&1 || { echo "startup: $1 failed" >&2; cat "$work/out.log" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./}) / 1000))
}

runInstaller() {
  cp "$work/DLL.XML" "$listFolder/DLL.XML"
  rm -f "$listFolder/DLL.sav"
  run "$installer"
  grep -q 'Vellacorde.dll' "$listFolder/DLL.XML" || { echo "startup: the installer added no entry" >&2; exit 1; }
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# A first run of each, not counted, brings Wine's DLLs into memory.
runInstaller >/dev/null
run "$emptyWindow" >/dev/null
for _ in $(seq "$runs"); do
  runInstaller >>"$work/installer.ms"
  run "$emptyWindow" >>"$work/empty.ms"
done
echo "$(median <"$work/installer.ms") $(median <"$work/empty.ms")"
