#!/usr/bin/env bash
# clang-tidy, with its default checks, over every source of the project that a build compiles:
# each file with the flags of its build, the Windows-only ones as MinGW-w64 would read them.
# Usage: tools/lint.sh [NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=${1:-build/native}
windows_build=${2:-build/windows-i686}

mingw_include=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix | head -n 1)/include/c++
windows_args=(--extra-arg=--target=i686-w64-mingw32
  --extra-arg=-isystem"$mingw_include" --extra-arg=-isystem"$mingw_include/i686-w64-mingw32"
  --extra-arg=-isystem/usr/i686-w64-mingw32/include)

# The project's own files that a build compiles (GoogleTest's are not ours to lint).
sources() { grep -o '"file": "[^"]*"' "$1/compile_commands.json" | cut -d'"' -f4 | grep "^$PWD/" | grep -v "^$PWD/build/" | grep "\.cpp$" | sort -u; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
sources "$native_build" | xargs -r -P "$(nproc)" -n 4 clang-tidy --quiet -p "$native_build" >>"$log" 2>/dev/null || true
comm -13 <(sources "$native_build") <(sources "$windows_build") |
  xargs -r -P "$(nproc)" -n 4 clang-tidy --quiet -p "$windows_build" "${windows_args[@]}" >>"$log" 2>/dev/null || true
if grep -q -E 'warning:|error:' "$log"; then
  cat "$log"
  exit 1
fi
