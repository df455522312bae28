#!/usr/bin/env bash
# clang-tidy, with its default checks, over every source of the project that a build compiles:
# each file with the flags of its build, the Windows-only ones as MinGW-w64 would read them.
# Usage: tools/lint.sh [NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=${1:-build/native}
windows_build=${2:-build/windows-i686}

mingw_include=$(ls -d /usr/lib/gcc/i686-w64-mingw32/*-posix | head -n 1)/include/c++
# What each file's clang-tidy, in a shell of its own, needs to know.
export windows_build mingw_include

# The project's own files that a build compiles (GoogleTest's are not ours to lint).
sources() { grep -o '"file": "[^"]*"' "$1/compile_commands.json" | cut -d'"' -f4 | grep "^$PWD/" | grep -v "^$PWD/build/" | grep "\.cpp$" | sort -u; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One file with the flags of the build given.
lint_one() {
  local args=(--quiet -p "$1")
  if [[ $1 == "$windows_build" ]]; then
    args+=(--extra-arg=--target=i686-w64-mingw32 --extra-arg=-isystem"$mingw_include"
      --extra-arg=-isystem"$mingw_include/i686-w64-mingw32" --extra-arg=-isystem/usr/i686-w64-mingw32/include)
  fi
  # The analyzer follows every path through a test's many checks, which made the tests nine
  # tenths of the lint's time (one file took 100 s): in the tests it runs in its shallow mode,
  # which follows fewer calls; the program's own code gets the full default.
  [[ $2 != "$PWD/tests/"* ]] || args+=(--extra-arg=-Xclang --extra-arg=-analyzer-config --extra-arg=-Xclang --extra-arg=mode=shallow)
  clang-tidy "${args[@]}" "$2" 2>/dev/null
}
export -f lint_one
# Each file with the build that compiles it, the largest first so that no long one starts last.
{
  sources "$native_build" | sed "s|^|$native_build |"
  comm -13 <(sources "$native_build") <(sources "$windows_build") | sed "s|^|$windows_build |"
} | while read -r build file; do echo "$(stat -c %s "$file") $build $file"; done | sort -rn | cut -d' ' -f2- |
  xargs -r -P "$(nproc)" -L 1 bash -c 'lint_one "$@"' _ >>"$log" || true
if grep -q -E 'warning:|error:' "$log"; then
  cat "$log"
  exit 1
fi
