#!/usr/bin/env bash
# Whole runs of the installer or the uninstaller under Wine against other programs on the same
# add-on list: each round runs the program and then each other program once, runs rounds in
# all, under one wineserver and one X display, a sync before every run. Prints, in
# milliseconds, one line per program, "<name> <median> <first quartile> <third quartile>", the
# measured program's first; for each other program the measured one's time over its own in the
# same round, as "<name>-ratio <median> <q1> <q3>", and every round's ratio, in the order of the
# rounds, as "<name>-rounds <ratio>...".
# A program is a Windows executable, run under Wine, or the word xmlstarlet: `xmlstarlet ed`,
# run natively, adding the same entry to the same list.
# The list holds ENTRIES add-on entries of other modules, as the simulator and its add-ons leave
# it; about 210 bytes an entry, so 400,000 make 84 MB (in UTF-16, 200,000 make 83 MB). With
# --uninstall it also holds the module's entry as the installer writes it, which the measured
# program must take out again; without, the measured program must add it. --form writes the
# list in Windows-1252 (bytes, the default) or in UTF-16 of either byte order, with its mark.
# --repair gives the measured program (the uninstaller) /REPAIR and a list whose middle entry
# was left open, which it must close again: the list without the module's entry. --check gives
# it /S /REPAIR:CHECK and the sound list without the module's entry, which it must leave as it is.
# --instructions counts, in place of the milliseconds, the instructions each run's processes
# carry out in user space (perf stat): the same from one run to the next whatever the load, where
# a run's time moves by a tenth.
#   bench/startup.sh [--uninstall | --repair | --check] [--form bytes|utf16le|utf16be] [--instructions] ENTRIES RUNS PROGRAM.exe OTHER...
set -euo pipefail
uninstall=false repair=false check=false form=bytes instructions=false
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --uninstall) uninstall=true; shift ;;
    --repair) repair=true; shift ;;
    --check) check=true; shift ;;
    --form) form=$2; shift 2 ;;
    --instructions) instructions=true; shift ;;
    *) echo "startup: unknown option $1" >&2; exit 2 ;;
  esac
done
entries=$1 runs=$2
measured=$(realpath "$3")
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

# The list without the module's entry and with it, in the list's form, and with one entry left open.
makeList() {  # with the module's entry (true or false), the entry left open (0 for none)
  local declared=Windows-1252
  [[ $form == bytes ]] || declared=UTF-16
  awk -v entries="$entries" -v declared="$declared" -v module="$1" -v open="${2:-0}" 'BEGIN {
    ORS = "\r\n"
    print "<?xml version=\"1.0\" encoding=\"" declared "\"?>"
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
      if (i != open) print "  </Launch.Addon>"
    }
    if (module == "true") {
      print "  <Launch.Addon>"
      print "    <Name>Vellacorde</Name>"
      print "    <Disabled>False</Disabled>"
      print "    <ManualLoad>False</ManualLoad>"
      print "    <Path>C:\\FSX\\Modules\\Vellacorde.dll</Path>"
      print "  </Launch.Addon>"
    }
    print "</SimBase.Document>"
  }' | case $form in
    bytes) cat ;;
    utf16le) printf '\xFF\xFE'; iconv -f WINDOWS-1252 -t UTF-16LE ;;
    utf16be) printf '\xFE\xFF'; iconv -f WINDOWS-1252 -t UTF-16BE ;;
    *) echo "startup: unknown form $form" >&2; exit 2 ;;
  esac
}
makeList false >"$work/plain.xml"
makeList true >"$work/registered.xml"
# What the measured program is given, and what it must leave.
if $uninstall; then
  before=$work/registered.xml after=$work/plain.xml
elif $repair; then
  makeList false $((entries / 2)) >"$work/broken.xml"
  before=$work/broken.xml after=$work/plain.xml
elif $check; then
  before=$work/plain.xml after=$work/plain.xml
else
  before=$work/plain.xml after=$work/registered.xml
fi

# Milliseconds from start to exit of the command, its output going to the file (Wine's output
# to a file, as a pipe would be held open), or with --instructions its count of them. Each run
# starts with nothing waiting to be written, as on a user's machine: the flush of the new list
# would otherwise also write the list this script has just put in place.
timed() {  # output file, command...
  local output=$1 start end counter=()
  shift
  $instructions && counter=(perf stat -x, -e instructions:u -o "$work/count" --)
  sync
  start=$EPOCHREALTIME
  timeout 120 "${counter[@]}" "$@" >"$output" 2>&1 || { echo "startup: $* failed" >&2; cat "$output" >&2; exit 1; }
  end=$EPOCHREALTIME
  if $instructions; then
    awk -F, '$3 ~ /^instructions/ { print $1 }' "$work/count"
  else
    echo $(((${end/./} - ${start/./}) / 1000))
  fi
}

# The list in place, and no backup, before each run that changes it.
freshList() {
  cp "$before" "$listFolder/DLL.XML"
  rm -f "$listFolder/DLL.sav" "$listFolder"/DLL.broken*.sav
}

runMeasured() {
  freshList
  local arguments=()
  $repair && arguments=(/REPAIR)
  $check && arguments=(/S /REPAIR:CHECK)
  timed "$work/out.log" wine "$measured" "${arguments[@]}"
  cmp -s "$listFolder/DLL.XML" "$after" || { echo "startup: $measured did not make the list expected" >&2; exit 1; }
}

runOther() {
  if [[ "$1" == xmlstarlet ]]; then
    # Its new list goes to a file of its own, removed before the next run is timed: the
    # removal of tens of megabytes would otherwise be in the time of the next run's redirection.
    # The first Wine run after it takes a tenth of a second longer, whichever program it is
    # (the floor as much as the installer): a run of the measured program that is not counted
    # follows.
    timed "$work/xmlstarlet.xml" xmlstarlet ed -P -s /SimBase.Document -t elem -n Launch.Addon \
      -s '$prev' -t elem -n Name -v Vellacorde -s '$prev/..' -t elem -n Path -v 'C:\FSX\Modules\Vellacorde.dll' \
      "$before"
    rm "$work/xmlstarlet.xml"
    runMeasured >/dev/null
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
runMeasured >/dev/null
for i in "${!others[@]}"; do runOther "${others[$i]}" >/dev/null; done
for _ in $(seq "$runs"); do
  runMeasured >>"$work/measured.ms"
  for i in "${!others[@]}"; do runOther "${others[$i]}" >>"$work/$i.ms"; done
done

echo "$(basename "$measured" .exe) $(quartiles <"$work/measured.ms")"
for i in "${!others[@]}"; do
  name=$(basename "${others[$i]}" .exe)
  echo "$name $(quartiles <"$work/$i.ms")"
  paste "$work/measured.ms" "$work/$i.ms" | awk '{ printf "%.3f\n", $1 / $2 }' >"$work/$i.ratios"
  echo "$name-ratio $(quartiles <"$work/$i.ratios")"
  echo "$name-rounds $(paste -sd ' ' "$work/$i.ratios")"
done
