#!/usr/bin/env bash
# Whole runs of the installer under Wine against other programs on the same add-on list: each
# round runs the installer and then each other program once, runs rounds in all, under one
# wineserver and one X display, a sync before every run. Prints, in milliseconds, one line per
# program, "<name> <median> <first quartile> <third quartile>", and for each other program the
# installer's time over its own in the same round, as "<name>-ratio <median> <q1> <q3>".
# A program is a Windows executable, run under Wine, or the word xmlstarlet: `xmlstarlet ed`,
# run natively, adding the same entry to the same list.
# The list holds ENTRIES add-on entries of other modules, as the simulator and its add-ons leave
# it; about 210 bytes an entry, so 400,000 make 84 MB.
#   bench/startup.sh ENTRIES RUNS INSTALLER.exe PROGRAM...
set -euo pipefail
entries=$1 runs=$2
installer=$(realpath "$3")
shift 3
others=()
for program in "$@"; do
  if [[ "$program" == xmlstarlet ]]; then others+=(xmlstarlet); else others+=("$(realpath "$program")"); fi
done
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

awk -v entries="$entries" 'BEGIN {
  ORS = "\r\n"
  print "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>"
  print "<SimBase.Document Type=\"Launch\" version=\"1,0\">"
  print "  <Descr>Launch</Descr>"
  print "  <Filename>dll.xml</Filename>"
  print "  <Disabled>False</Disabled>"
  print "  <Launch.ManualLoad>False</Launch.ManualLoad>"
  for (i = 1; i <= entries; i++) {
    print "  <Launch.Addon>"
    print "    <Name>Object Placement Tool " i "</Name>"
    print "    <Disabled>False</Disabled>"
    print "    <ManualLoad>False</ManualLoad>"
    print "    <Path>C:\\Addons\\Tools\\Tool " i "\\bglmanx.dll</Path>"
    print "  </Launch.Addon>"
  }
  print "</SimBase.Document>"
}' >"$work/DLL.XML"

# Milliseconds from start to exit of the command, its output going to the file (Wine's output
# to a file, as a pipe would be held open). Each run starts with nothing waiting to be written,
# as on a user's machine: the flush of the new list would otherwise also write the list this
# script has just put in place.
timed() {  # output file, command...
  local output=$1 start end
  shift
  sync
  start=$EPOCHREALTIME
  timeout 120 "$@" >"$output" 2>&1 || { echo "startup: $* failed" >&2; cat "$output" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo $(((${end/./} - ${start/./}) / 1000))
}

# The list in place, and no backup, before each run that changes it.
freshList() {
  cp "$work/DLL.XML" "$listFolder/DLL.XML"
  rm -f "$listFolder/DLL.sav"
}

runInstaller() {
  freshList
  timed "$work/out.log" wine "$installer"
  tail -c 4096 "$listFolder/DLL.XML" | grep -q 'Vellacorde.dll' || { echo "startup: the installer added no entry" >&2; exit 1; }
}

runOther() {
  if [[ "$1" == xmlstarlet ]]; then
    # Its new list goes to a file of its own, removed before the next run is timed: the
    # removal of tens of megabytes would otherwise be in the time of the next run's redirection.
    # The first Wine run after it takes a tenth of a second longer, whichever program it is
    # (the floor as much as the installer): a run of the installer that is not counted follows.
    timed "$work/xmlstarlet.xml" xmlstarlet ed -P -s /SimBase.Document -t elem -n Launch.Addon \
      -s '$prev' -t elem -n Name -v Vellacorde -s '$prev/..' -t elem -n Path -v 'C:\FSX\Modules\Vellacorde.dll' \
      "$work/DLL.XML"
    rm "$work/xmlstarlet.xml"
    runInstaller >/dev/null
  else
    freshList
    timed "$work/out.log" wine "$1"
  fi
}

quartiles() {  # the median, the first and the third quartile of the numbers on standard input
  sort -g | awk '
    function at(p,   i, f) { i = 1 + p * (NR - 1); f = int(i); return v[f] + (i - f) * (v[f + 1] - v[f]) }
    { v[NR] = $1 }
    END { v[NR + 1] = v[NR]; printf "%g %g %g\n", at(0.5), at(0.25), at(0.75) }'
}

# A first run of each, not counted, brings Wine's DLLs and the list into memory.
runInstaller >/dev/null
for i in "${!others[@]}"; do runOther "${others[$i]}" >/dev/null; done
for _ in $(seq "$runs"); do
  runInstaller >>"$work/installer.ms"
  for i in "${!others[@]}"; do runOther "${others[$i]}" >>"$work/$i.ms"; done
done

echo "installer $(quartiles <"$work/installer.ms")"
for i in "${!others[@]}"; do
  name=$(basename "${others[$i]}" .exe)
  echo "$name $(quartiles <"$work/$i.ms")"
  echo "$name-ratio $(paste "$work/installer.ms" "$work/$i.ms" | awk '{ print $1 / $2 }' | quartiles)"
done
