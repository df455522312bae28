#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

presets=(native windows-i686 windows-x86_64 fuzz)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# The Windows tests run under Wine, in a real window on a display of their own.
source tools/wine-env.sh
start_display
log=$(mktemp)
cleanup() {
  stop_wine_and_display
  rm -f "$log"
}
trap cleanup EXIT
wine_prefix_ready
# One wineserver for the whole run, so that each program starts fast. One left from making
# the prefix or from finding the tests would refuse to give way to it.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p >/dev/null 2>&1

status=0
for preset in "${presets[@]}"; do
  ctest --preset "$preset" 2>&1 | tee -a "$log" || status=1
done

# What the proofs found (no failure, no other run and no other program loses the list, no kill
# of the setup tears a file, a rebuild gives the same release), which CTest keeps in its log.
grep -h -E "^(fault injection|crash model|kill test|setup kill test|concurrent runs|writers|reproducible release|signed release|vendor release|version [0-9.]*|font replacement):" build/*/Testing/Temporary/LastTest.log || true

echo "clang-tidy:"
if tools/lint.sh build/native build/windows-i686; then echo "clang-tidy: no warnings"; else status=1; fi

# One line for all the presets together.
awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$log"
exit $status
