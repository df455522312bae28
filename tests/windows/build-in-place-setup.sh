#!/usr/bin/env bash
# Builds the setups of build-setup.sh from a copy of packaging/ with the replace undone: each file
# is written in place, straight over its target, as NSIS's File and WriteUninstaller write it. The
# setup kill test must find torn files after the kills of such a setup.
# Usage: build-in-place-setup.sh PROGRAMS_FOLDER MODULE OUTPUT_FOLDER MEGABYTES
set -euo pipefail
here=$(dirname "$0")
# Beside the output, which build-setup.sh makes afresh.
script=$3.script
rm -rf "$script"
mkdir -p "$script"
cp "$here/../../packaging/"*.ns[ih] "$script/"
cat >>"$script/Replace.nsh" <<'END'

!macroundef ReplaceWithFile
!macro ReplaceWithFile source target heldText
  File "/oname=${target}" "${source}"
!macroend
!macroundef ReplaceWithUninstaller
!macro ReplaceWithUninstaller target
  WriteUninstaller "${target}"
!macroend
END
exec "$here/build-setup.sh" "$1" "$2" "$3" "$4" "$script/VellacordeSetup.nsi"
