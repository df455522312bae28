#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. What it prints goes to a file first: Wine's
# helpers hold a pipe open for seconds after the program has ended.
set -u
source "$(dirname "$0")/wine-env.sh"
wine_prefix_ready || exit 1
out=$(mktemp)
# Now and then, on a loaded machine, Wine fails to start the program at all ("Application could
# not be started ... ShellExecuteEx failed: Internal error"): the test never ran, so it is
# started again, and the attempt is named in what the test prints.
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>&1
  status=$?
  ((status != 0)) && grep -q '^ShellExecuteEx failed' "$out" || break
  echo "wine-run: Wine did not start $1 (attempt $attempt):"
  cat "$out"
done
cat "$out"
rm -f "$out"
exit $status
