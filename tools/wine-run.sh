#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. What it prints goes to a file first: Wine's
# helpers hold a pipe open for seconds after the program has ended.
set -u
source "$(dirname "$0")/wine-env.sh"
wine_prefix_ready || exit 1
out=$(mktemp)
wine "$@" >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
exit $status
