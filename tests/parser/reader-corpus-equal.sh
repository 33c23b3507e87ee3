#!/usr/bin/env bash
# pdfkonv text and fields through the reader process give the same bytes,
# messages and exit code as in process, for every PDF of the given folders.
# Usage: reader-corpus-equal.sh PDFKONV FOLDER...
set -u
pdfkonv="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
files=0
differ=0
for folder in "$@"; do
  [ -d "$folder" ] || { echo "skip: no folder $folder"; continue; }
  for file in "$folder"/*.pdf; do
    [ -f "$file" ] || continue
    files=$((files + 1))
    for command in text fields; do
      "$pdfkonv" "$command" "$file" >"$work/reader.out" 2>"$work/reader.err"
      echo "exit $?" >>"$work/reader.err"
      "$pdfkonv" --in-process "$command" "$file" >"$work/own.out" 2>"$work/own.err"
      echo "exit $?" >>"$work/own.err"
      if ! cmp -s "$work/reader.out" "$work/own.out" || ! cmp -s "$work/reader.err" "$work/own.err"; then
        echo "DIFFERS $(basename "$file") $command"
        diff "$work/own.err" "$work/reader.err" | head -5
        differ=$((differ + 1))
      fi
    done
  done
done
echo "$files files, $differ differ"
# Without the shared corpus (a clone from a public host) there is nothing to
# compare: skipped (77), not failed.
[ "$files" -gt 0 ] || exit 77
[ "$differ" -eq 0 ]
