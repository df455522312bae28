#!/usr/bin/env bash
# Builds the release twice, one build after the other, from two copies of the source at paths of
# different lengths, and compares the two release folders byte for byte: whoever rebuilds a
# commit, wherever and whenever, must get the programs that were shipped. Each, from a fresh
# tree, must say that its company is the default one. The first release stays,
# as WORK_FOLDER/release.
# Usage: reproducible.sh SOURCE_FOLDER WORK_FOLDER
set -euo pipefail
source "$(dirname "$0")/copy-source.sh"
source_folder=$1
work=$2
rm -rf "$work"

releases=()
for copy in "$work/first" "$work/second/at/a/longer/path"; do
  copy_source "$source_folder" "$copy"
  if ! "$copy/tools/release.sh" >"$copy.log" 2>&1; then
    cat "$copy.log"
    exit 1
  fi
  release=$(tail -n 1 "$copy.log")
  # A fresh tree names no vendor, and the release says that its names are the default ones.
  grep -qx "company: Vellacorde (the default: -DVELLACORDE_COMPANY names the vendor's)" "$copy.log" ||
    { cat "$copy.log"; echo "reproducible release: a fresh tree's release did not say that its company is the default"; exit 1; }
  (cd "$release" && sha256sum --quiet -c SHA256SUMS)
  releases+=("$release")
  # A second apart at least, so that a time stamp in the programs would differ.
  sleep 1
done

ls -l "${releases[0]}"
cat "${releases[0]}/SHA256SUMS"
if ! diff -r "${releases[0]}" "${releases[1]}"; then
  echo "reproducible release: the builds in ${releases[0]} and ${releases[1]} differ"
  exit 1
fi
echo "reproducible release: ${releases[0]} and ${releases[1]} are identical"
# The release is kept, for the signing test; the copies and their builds go.
mv "${releases[0]}" "$work/release"
rm -rf "$work/first" "$work/second" "$work"/*.log
