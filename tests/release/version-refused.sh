#!/usr/bin/env bash
# Configures a copy of the project whose version Windows' version resource cannot hold, and
# expects configuring to stop with a message that says why.
# Usage: version-refused.sh SOURCE_FOLDER WORK_FOLDER
set -euo pipefail
source_folder=$1
work=$2
rm -rf "$work"

status=0
while read -r version reason; do
  copy="$work/$version"
  mkdir -p "$copy"
  # The top CMakeLists.txt alone: the version is checked before any of the project's folders.
  sed "s/^project(\([A-Za-z]*\) VERSION [0-9.]* /project(\1 VERSION $version /" \
    "$source_folder/CMakeLists.txt" >"$copy/CMakeLists.txt"
  grep -q "^project(.* VERSION $version " "$copy/CMakeLists.txt" || { echo "no version to change"; exit 1; }
  if cmake -S "$copy" -B "$copy/build" >"$copy.log" 2>&1; then
    echo "version $version: configured, where it should have been refused"
    status=1
  # CMake wraps its messages: the words are matched across the lines.
  elif ! tr -s ' \n' ' ' <"$copy.log" | grep -q "$reason"; then
    cat "$copy.log"
    echo "version $version: refused without saying \"$reason\""
    status=1
  else
    echo "version $version: refused, \"$reason\""
  fi
done <<'VERSIONS'
1.2.3 must have four parts
1.2.65536.4 has a part over 65535: 65536
VERSIONS
rm -rf "$work"
exit $status
