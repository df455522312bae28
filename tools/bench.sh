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
echo "bench: building" >&2
build native Release build/bench-native throughput_bench memory_bench
# The Windows programs as they ship: optimised for size.
build windows-i686 MinSizeRel build/bench-i686 empty_window InstallVellacordeFSX UninstallVellacordeFSX
installer=build/bench-i686/app/InstallVellacordeFSX.exe

rows=()
row() { rows+=("$(printf '%-46s %14s %12s  %s' "$1" "$2" "$3" "$4")"); }
met() { awk "BEGIN { exit !($1) }" && echo yes || echo NO; }

echo "bench: start-up" >&2
# First, and after a sync: the installer flushes the list to the disk, which would otherwise
# wait behind the hundreds of megabytes that the throughput runs leave to write.
sync
if startup=$(bench/startup.sh "$installer" build/bench-i686/bench/empty_window.exe 20 2>"$work/startup.log"); then
  read -r program floor <<<"$startup"
  row "start-up under Wine, installer (ms, median)" "$program" "-" "-"
  row "start-up under Wine, empty window (ms, median)" "$floor" "-" "-"
  ratio=$(awk -v a="$program" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')
  row "start-up, installer / empty window" "$ratio" "<= 1.10" "$(met "$ratio <= 1.10")"
else
  cat "$work/startup.log" >&2
  row "start-up, installer / empty window" "failed" "<= 1.10" "NO"
fi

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
build/bench-native/bench/memory_bench >"$work/memory.txt"
read -r _ small < <(sed -n 1p "$work/memory.txt")
read -r _ large < <(sed -n 2p "$work/memory.txt")
row "peak RSS, 1MB list (KB)" "$small" "-" "-"
row "peak RSS, 256MB list (KB)" "$large" "-" "-"
row "peak RSS growth, 1MB to 256MB (KB)" "$((large - small))" "< 1024" "$(met "$large - $small < 1024")"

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

printf '%-46s %14s %12s  %s\n' "figure" "value" "goal" "met"
printf '%s\n' "${rows[@]}"
