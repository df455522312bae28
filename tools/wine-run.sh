#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. What it prints goes to a file first: Wine's
# helpers hold a pipe open for seconds after the program has ended.
# Usage: wine-run.sh [--prefixes POOL] PROGRAM [ARGUMENT...]
# A test to which CTest gave a prefix of the pool in the folder POOL (its resource group
# "wineprefix", from the build's wine-prefixes.json) runs in that prefix; any other in WINEPREFIX,
# the test's own or the default one.
set -u
pool=
if [[ ${1:-} == --prefixes ]]; then
  pool=$2
  shift 2
fi
source "$(dirname "$0")/wine-env.sh"
slot=${CTEST_RESOURCE_GROUP_0_WINEPREFIX:-}
if [[ -n $pool && -n $slot ]]; then
  id=${slot#id:}
  export WINEPREFIX="$pool/${id%%,*}"
  wine_pool_prefix_ready "$pool" || exit 1
else
  wine_prefix_ready || exit 1
fi

# The prefix is this run's alone: its registry, its files and its wineserver's named objects are
# what the tests look at. CTest gives a prefix of the pool to one test at a time, so a prefix of the
# pool found in use is a fault, named here; a test outside the pool waits for its prefix's turn.
# Wine's processes do not inherit the lock, or a wineserver they start would keep it.
# Listing a program's tests, as the build does to find them (several at once, each within a minute),
# changes nothing there and takes no turn.
exec 7>"$WINEPREFIX.in-use"
if [[ " $* " == *" --gtest_list_tests "* ]]; then
  :
elif [[ -n $pool && -n $slot ]]; then
  flock -n 7 || { echo "wine-run: the prefix $WINEPREFIX is in use by another test" >&2; exit 1; }
else
  flock 7
fi

# A user's profile reached through a symbolic link, for the setup tests, in the prefix's own C:
# drive: Wine's CreateSymbolicLinkW makes none.
mkdir -p "$WINEPREFIX/drive_c/vellacorde-tests/behind-a-link"
ln -sfn behind-a-link "$WINEPREFIX/drive_c/vellacorde-tests/linked"

out=$(mktemp)
# Now and then, on a loaded machine, Wine fails to start the program at all ("Application could
# not be started ... ShellExecuteEx failed: Internal error"): the test never ran, so it is
# started again, and the attempt is named in what the test prints.
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>&1 7>&-
  status=$?
  ((status != 0)) && grep -q '^ShellExecuteEx failed' "$out" || break
  echo "wine-run: Wine did not start $1 (attempt $attempt):"
  cat "$out"
done
cat "$out"
rm -f "$out"
exit $status
