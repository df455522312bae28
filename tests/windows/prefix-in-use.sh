#!/usr/bin/env bash
# No two tests run in one Wine prefix at once. A test given a prefix of the pool (by CTest, through
# the resource file) fails at once, and runs nothing, while another holds that prefix; a test
# outside the pool waits for its turn in the default prefix. The program is Wine's cmd, which says
# "ran" when it runs.
# Usage: prefix-in-use.sh WINE_RUN POOL
set -u
wine_run=$1
pool=$2
source "$(dirname "$wine_run")/wine-env.sh"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failures=0
# Checks the last run, given its exit code: the code expected, whether cmd ran, and a text it printed.
check() {
  local what=$1 status=$2 expected=$3 expected_ran=$4 text=${5:-} ran=no
  grep -q '^ran' "$out" && ran=yes
  if [[ $status != "$expected" || $ran != "$expected_ran" ]] || { [[ -n $text ]] && ! grep -qF "$text" "$out"; }; then
    echo "FAILED: $what: exit code $status (expected $expected), ran: $ran (expected $expected_ran), printed:"
    cat "$out"
    failures=$((failures + 1))
  fi
}

slot=${CTEST_RESOURCE_GROUP_0_WINEPREFIX:-}
if [[ -n $slot ]]; then
  id=${slot#id:}
  prefix=$pool/${id%%,*}
  flock -n -o "$prefix.in-use" "$wine_run" --prefixes "$pool" cmd /c echo ran >"$out" 2>&1
  check "the pool's prefix $prefix, held by another" $? 1 no "is in use by another test"
  "$wine_run" --prefixes "$pool" cmd /c echo ran >"$out" 2>&1
  check "the pool's prefix $prefix, free" $? 0 yes
else
  echo "no prefix of the pool given (no resource file): only the default prefix's turns are checked"
fi

# Outside the pool: held for 20 seconds, in which a run that did not wait would have printed.
(
  unset CTEST_RESOURCE_GROUP_0_WINEPREFIX
  failures=0
  flock -o "$WINEPREFIX.in-use" timeout 20 "$wine_run" --prefixes "$pool" cmd /c echo ran >"$out" 2>&1
  check "the default prefix $WINEPREFIX, held by another" $? 124 no
  "$wine_run" --prefixes "$pool" cmd /c echo ran >"$out" 2>&1
  check "the default prefix $WINEPREFIX, free" $? 0 yes
  exit $failures
)
failures=$((failures + $?))
echo "prefix in use: $failures failures"
exit $((failures > 0))
