#!/usr/bin/env bash
# Builds the benchmarks in release mode in build directories of their own, runs them and prints
# one table: each figure beside its goal and whether it is met. Takes a few minutes; nothing here
# is part of the tests. The start-up figure needs Wine, Xvfb and the i686 program.
#   tools/bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # preset, build type, build directory, targets...
  local preset=$1 type=$2 dir=$3
  shift 3
  cmake --preset "$preset" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DVELLACORDE_SANITIZE=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$dir" --target "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
}
"$root/tools/setup.sh" bench
echo "bench: building" >&2
build native Release build/bench-native throughput_bench memory_bench
# The Windows programs as they ship: optimised for size.
build windows-i686 MinSizeRel build/bench-i686 empty_window floor_installer floor_uninstaller InstallVellacordeFSX \
  UninstallVellacordeFSX
installer=build/bench-i686/app/InstallVellacordeFSX.exe
uninstaller=build/bench-i686/app/UninstallVellacordeFSX.exe

rows=()
row() { rows+=("$(printf '%-68s %20s %8s  %s' "$1" "$2" "$3" "$4")"); }
met() { awk "BEGIN { exit !($1) }" && echo yes || echo NO; }

echo "bench: whole runs" >&2
# Fixed numbers of rounds, each running the measured program and then the programs it is
# measured against, so that all meet the same state of a shared machine; the spread is the
# middle half of the rounds (first to third quartile), beside each median. Every round's own
# ratio goes to the log.
# First, and after a sync: the programs flush the list to the disk, which would otherwise
# wait behind the hundreds of megabytes that the throughput runs leave to write.
sync
programs=build/bench-i686/bench
spread() { printf '%s (%s-%s)' "$1" "$2" "$3"; }
whole() {  # who (installer or uninstaller), label, entries, rounds, goal over the floor, programs...
  local who=$1 label=$2 entries=$3 rounds=$4 goal=$5 name median q1 q3 options=()
  shift 5
  local measured=$installer
  case $who in
    uninstaller) measured=$uninstaller options+=(--uninstall) ;;
    repair) measured=$uninstaller options+=(--repair) ;;
  esac
  case $label in
    *"UTF-16 LE"*) options+=(--form utf16le) ;;
    *"UTF-16 BE"*) options+=(--form utf16be) ;;
  esac
  local unit=ms digits=0 scale=1 ratioDigits=2
  [[ $label != *instructions* ]] || { options+=(--instructions) unit="millions" digits=1 scale=1e-6 ratioDigits=3; }
  bench/startup.sh "${options[@]}" "$entries" "$rounds" "$measured" "$@" >"$work/whole.txt" 2>"$work/whole.log" ||
    { cat "$work/whole.log" >&2; row "$who, $label" "failed" "-" "NO"; return; }
  sed -n "s/^\([a-z_]*\)-rounds /bench: $who, $label, over \1, round by round: /p" "$work/whole.txt" >&2
  while read -r name median q1 q3; do
    case $name in
      *VellacordeFSX) row "$who, $label ($unit)" "$(spread "$median" "$q1" "$q3")" "-" "-" ;;
      floor_installer | floor_uninstaller | empty_window)
        row "$name, $label ($unit)" "$(spread "$median" "$q1" "$q3")" "-" "-" ;;
      floor_*-ratio)
        row "$who / floor, $label" "$(spread "$median" "$q1" "$q3")" "<= $goal" "$(met "$median <= $goal")" ;;
      empty_window-ratio) row "$who / empty window, $label" "$(spread "$median" "$q1" "$q3")" "-" "-" ;;
      xmlstarlet) row "xmlstarlet ed natively, $label (ms)" "$(spread "$median" "$q1" "$q3")" "-" "-" ;;
      xmlstarlet-ratio)
        row "xmlstarlet / installer, $label" "$(spread "$median" "$q1" "$q3")" ">= 3" "$(met "$median >= 3")" ;;
    esac
  done < <(awk -v digits="$digits" -v scale="$scale" -v ratioDigits="$ratioDigits" '
    BEGIN {
      own = "%s %." digits "f %." digits "f %." digits "f\n"
      ratio = "%s %." ratioDigits "f %." ratioDigits "f %." ratioDigits "f\n"
    }
    $1 ~ /-rounds$/ { next }
    # The installer over xmlstarlet, turned round: how many times faster the installer is.
    $1 == "xmlstarlet-ratio" { printf "%s %.2f %.2f %.2f\n", $1, 1 / $2, 1 / $4, 1 / $3; next }
    $1 ~ /-ratio$/ { printf ratio, $1, $2, $3, $4; next }
    { printf own, $1, $2 * scale, $3 * scale, $4 * scale }' "$work/whole.txt")
}
# The goals are the figures the programs hold today, with a hundredth of room: a run of a typical
# list about 1.02 of its floor, a large list's 1.00 to 1.09 in each encoding. A change that costs
# more shows as a NO, rather than hiding under a looser goal.
startup=1.03 large=1.10
# A typical list's run is mostly Wine starting, and its time moves by a tenth from one run to the
# next, more than its goal allows: 151 rounds, for a median that moves less.
whole installer "typical list (8 entries)" 8 151 $startup "$programs/floor_installer.exe" "$programs/empty_window.exe"
whole installer "84 MB list (400,000 entries)" 400000 15 $large "$programs/floor_installer.exe"
whole installer "66 MB list (315,000 entries)" 315000 7 - xmlstarlet
# The uninstaller on the same lists with the module's entry, beside the floor that reads the
# list once more first, as the uninstaller's first read does.
whole uninstaller "typical list (8 entries)" 8 151 $startup "$programs/floor_uninstaller.exe" "$programs/empty_window.exe"
whole uninstaller "84 MB list (400,000 entries)" 400000 15 $large "$programs/floor_uninstaller.exe"
# The typical list's runs again, counted in the instructions their processes carry out in user
# space, which are the same from run to run whatever the load: what the times above cannot tell
# from noise. Not the waits (for the X server, the wineserver, the disk), which only the times hold.
for who in installer uninstaller; do
  # A machine without the counter (a virtual one, often) runs perf but counts "<not supported>".
  if perf stat -x, -e instructions:u -o "$work/probe" true >/dev/null 2>&1 && grep -q '^[0-9]' "$work/probe"; then
    whole "$who" "typical list (8 entries), user-space instructions" 8 5 $startup "$programs/floor_$who.exe"
  else
    row "$who / floor, typical list (8 entries), user-space instructions" "no counter here" "<= $startup" "-"
  fi
done
# UTF-16 lists of about the same size, each program beside its floor, which copies the same bytes.
for form in LE BE; do
  whole installer "83 MB list in UTF-16 $form (200,000 entries)" 200000 15 $large "$programs/floor_installer.exe"
  whole uninstaller "83 MB list in UTF-16 $form (200,000 entries)" 200000 15 $large "$programs/floor_uninstaller.exe"
done
# The uninstaller's /REPAIR of a list whose middle entry was left open, beside the uninstaller's
# floor, in each encoding.
whole repair "84 MB list (400,000 entries)" 400000 15 1.20 "$programs/floor_uninstaller.exe"
for form in LE BE; do
  whole repair "83 MB list in UTF-16 $form (200,000 entries)" 200000 15 1.20 "$programs/floor_uninstaller.exe"
done

echo "bench: throughput" >&2
# Interleaved repetitions, so that the rewrite and its floors meet the same state of the machine.
build/bench-native/bench/throughput_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out_format=csv --benchmark_out="$work/throughput.csv" \
  >"$work/throughput.log" 2>&1 || { cat "$work/throughput.log" >&2; exit 1; }
mbps() {  # benchmark, size: the median MB/s
  awk -F, -v name="\"$1/$2/real_time_median\"" '
    /^name,/ { for (i = 1; i <= NF; i++) if ($i == "\"MB/s\"") column = i; next }
    $1 == name && column { print $column }' "$work/throughput.csv" | awk '{ printf "%.0f", $1 }'
}
for size in 4096:4KB 1048576:1MB 268435456:256MB; do
  bytes=${size%%:*} label=${size#*:}
  row "rewrite, $label list (MB/s)" "$(mbps Rewrite "$bytes")" "-" "-"
  row "plain copy, $label list (MB/s)" "$(mbps PlainCopy "$bytes")" "-" "-"
  row "memcpy, $label list (MB/s)" "$(mbps Memcpy "$bytes")" "-" "-"
done
ratio=$(awk -v r="$(mbps Rewrite 268435456)" -v p="$(mbps PlainCopy 268435456)" 'BEGIN { printf "%.2f", r / p }')
row "rewrite / plain copy, 256MB list" "$ratio" ">= 0.67" "$(met "$ratio >= 0.67")"

echo "bench: memory" >&2
# Each run in a process of its own: the peak is the process's.
for run in rewrite:rewrite rewrite-utf16:"UTF-16 rewrite" uninstall:"uninstaller's run" repair:"/REPAIR" \
  repair-utf16:"UTF-16 LE /REPAIR" repair-utf16be:"UTF-16 BE /REPAIR"; do
  build/bench-native/bench/memory_bench "${run%%:*}" >"$work/memory.txt"
  label=${run#*:}
  read -r _ small < <(sed -n 1p "$work/memory.txt")
  read -r _ large < <(sed -n 2p "$work/memory.txt")
  row "peak RSS, $label, 1MB list (KB)" "$small" "-" "-"
  row "peak RSS, $label, 256MB list (KB)" "$large" "-" "-"
  row "peak RSS growth, $label, 1MB to 256MB (KB)" "$((large - small))" "< 1024" "$(met "$large - $small < 1024")"
done

echo "bench: size" >&2
# The DLLs that every Windows has; anything else would have to be shipped beside the program.
own='^(kernel32|user32|gdi32|advapi32|shell32|comctl32|comdlg32|ole32|oleaut32|shlwapi|uxtheme|version|msvcrt|ntdll|imm32)\.dll$|^api-ms-win-'
for program in InstallVellacordeFSX UninstallVellacordeFSX; do
  executable=build/bench-i686/app/$program.exe
  size=$(stat -c %s "$executable")
  kb=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }')
  row "size of the i686 $program (KB)" "$kb" "<= 200" "$(met "$size <= 200 * 1024")"
  dlls=$(i686-w64-mingw32-objdump -p "$executable" | awk '/DLL Name:/ { print $3 }' | sort -uf)
  foreign=$(grep -viE "$own" <<<"$dlls" || true)
  row "imports: $(sed 's/\.dll$//I' <<<"$dlls" | tr 'A-Z\n' 'a-z ')" "$(wc -l <<<"$dlls") DLLs" "Windows' own" \
    "$([[ -z "$foreign" ]] && echo yes || echo "NO: $foreign")"
done

printf '%-68s %20s %8s  %s\n' "figure" "value" "goal" "met"
printf '%s\n' "${rows[@]}"
