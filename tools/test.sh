#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the four presets side by side,
# the Windows tests each in a Wine prefix of its own, from each Windows build's pool.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

presets=(native windows-i686 windows-x86_64 fuzz)
windows_presets=(windows-i686 windows-x86_64)
for preset in "${presets[@]}"; do cmake --preset "$preset" >/dev/null; done
logs=$(mktemp -d)
# clang-tidy beside the builds and the tests: it needs only what configuring wrote.
(tools/lint.sh build/native build/windows-i686 >"$logs/lint" 2>&1; echo $? >"$logs/lint.status") &
lint=$!

# The Windows tests run under Wine, in real windows on one display: each prefix has its own
# wineserver, which keeps its own windows, and the tests find them by process and press their
# buttons by message, not by the pointer or the keyboard.
source tools/wine-env.sh
start_display
cleanup() {
  stop_wine_and_display
  rm -rf "$logs"
}
trap cleanup EXIT
# The prefixes are made while the presets build: the default one, in which the Windows builds find
# their tests, and each Windows build's pool.
(
  wine_prefix_ready
  for preset in "${windows_presets[@]}"; do
    for id in $(wine_pool_ids "build/$preset"); do
      (export WINEPREFIX="$PWD/build/$preset/wineprefixes/$id"; wine_pool_prefix_ready "$PWD/build/$preset/wineprefixes")
    done
  done
) >"$logs/prefixes" 2>&1 &
prefixes=$!
# Runs a step for each preset given, side by side, each step's output in a log of its own, then
# prints the logs in the presets' order; fails where a step failed.
side_by_side() { # step, presets...
  local step=$1 jobs=() index failed=0
  shift
  local presets=("$@")
  for index in "${!presets[@]}"; do
    "$step" "${presets[$index]}" >"$logs/$step-${presets[$index]}" 2>&1 &
    jobs+=($!)
  done
  for index in "${!presets[@]}"; do
    wait "${jobs[$index]}" || failed=1
    echo "$step ${presets[$index]}:"
    cat "$logs/$step-${presets[$index]}"
  done
  return $failed
}

# The presets build side by side, each with half the cores: one after the other, each one's last
# steps (GoogleTest, the links, the Windows tests listed under Wine) left most cores idle.
build_preset() {
  # The Windows builds list their tests under Wine, once the default prefix is made (its lock is
  # held while it is).
  [[ $1 != windows-* ]] || wine_prefix_ready
  cmake --build --preset "$1" -j $(($(nproc) / 2 + 1))
}
side_by_side build_preset "${presets[@]}" || exit 1
wait "$prefixes" || { cat "$logs/prefixes"; exit 1; }
for preset in "${windows_presets[@]}"; do start_wine_pool "$PWD/build/$preset"; done

# The native tests of many short cases run in a few shares of them each (CMakePresets.json).
test_presets=(native-shares windows-i686 windows-x86_64 fuzz)
test_preset() { ctest --preset "$1"; }
status=0
side_by_side test_preset "${test_presets[@]}" || status=1
wait "$lint" || true

# What the proofs found (no failure, no other run and no other program loses the list, no kill
# of the setup tears a file, a rebuild gives the same release), which CTest keeps in its log.
grep -h -E "^(fault injection|crash model|kill test|setup kill test[^:]*|concurrent runs|writers|reproducible release|signed release|vendor release|version [0-9.]*|font replacement):" build/*/Testing/Temporary/LastTest.log || true
# And what the fuzzers tried, from libFuzzer's last figures.
awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
     /^stat::number_of_executed_units:/ { runs = $2 }
     /^stat::average_exec_per_sec:/ { rate = $2 }
     /^stat::new_units_added:/ { added = $2 }
     /^stat::peak_rss_mb:/ { printf "fuzzing %s: %d inputs, %d a second, %d new inputs added to the corpus, at most %d MB\n", test, runs, rate, added, $2 }' \
  build/fuzz/Testing/Temporary/LastTest.log

echo "clang-tidy:"
cat "$logs/lint"
if [[ $(cat "$logs/lint.status") == 0 ]]; then echo "clang-tidy: no warnings"; else status=1; fi

# The native shares' GoogleTest cases, which CTest counts as one test a share.
awk '/^\[  PASSED  \] [0-9]+ test/ { passed += $4 } /^\[  FAILED  \] [0-9]+ test/ { failed += $4 }
     END { printf "native GoogleTest cases: %d passed, %d failed\n", passed, failed }' build/native/Testing/Temporary/LastTest.log
# One line for all the presets together.
cat "${test_presets[@]/#/$logs/test_preset-}" |
  awk '/tests passed, [0-9]+ tests failed out of/ { failed += $4; total += $NF }
       END { printf "tests: %d passed, %d failed\n", total - failed, failed }'
exit $status
