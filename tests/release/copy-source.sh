# shellcheck shell=bash
# Sourced by the release tests that build in a copy of the source, so that they leave the
# checkout's own build/release alone.

# Copies what a clean clone of SOURCE_FOLDER would hold, with the changes not yet committed (the
# files git tracks and the new ones it does not ignore), into COPY, which becomes a repository of
# its own: one commit, of the source's commit time, which is the time a signing takes.
# Usage: copy_source SOURCE_FOLDER COPY
copy_source() {
  local source_folder=$1 copy=$2
  mkdir -p "$copy"
  (cd "$source_folder" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [[ -e "$file" ]] && printf '%s\0' "$file"; done |
    xargs -0 cp --parents -t "$copy")
  (cd "$copy" && git init -q && git add -A &&
    GIT_COMMITTER_DATE="@$(git -C "$source_folder" log -1 --format=%ct) +0000" \
      git -c user.name=release-test -c user.email=release-test@invalid commit -q -m "A copy of the source")
}
