#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

presets=(native windows-i686 windows-x86_64)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# The Windows tests run under Wine, in a real window on a display of their own.
source tools/wine-env.sh
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
wine_prefix_ready
# One wineserver for the whole run, so that each program starts fast. One left from making
# the prefix or from an earlier run would refuse to give way to it.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p

status=0
for preset in "${presets[@]}"; do
  ctest --preset "$preset" || status=1
done
exit $status
