#!/usr/bin/env bash
# Usage: install-to-destdir.sh CMAKE BUILD_DIR VERSION gui|nogui
set -euo pipefail
cmake="$1" build="$2" version="$3" gui="$4"
destdir="$(mktemp -d)"
trap 'rm -rf "$destdir"' EXIT
prefix=/opt/pdf-konverter

DESTDIR="$destdir" "$cmake" --install "$build" --prefix "$prefix" >/dev/null
root="$destdir$prefix"

failures=0
expect() {
  if [ -e "$root/$1" ]; then echo "ok   $1"; else echo "MISSING $1"; failures=$((failures + 1)); fi
}
expect bin/pdfkonv
expect bin/korvesta-sim
expect libexec/pdf-konverter/pdfkonv-reader
expect share/doc/pdf-konverter/README.md
expect share/doc/pdf-konverter/LICENSE
expect share/doc/pdf-konverter/changelog.gz
expect share/man/man1/pdfkonv.1.gz
expect share/man/man1/korvesta-sim.1.gz
expect share/bash-completion/completions/pdfkonv
if [ "$gui" = gui ]; then
  expect bin/pdf_drop
  expect share/man/man1/pdf_drop.1.gz
  expect share/applications/pdf-konverter.desktop
  expect share/icons/hicolor/scalable/apps/pdf-konverter.svg
fi

check_version() {
  local out
  out="$("$root/bin/$1" --version)" || true
  if [ "$out" = "$1 $version" ]; then
    echo "ok   $1 --version: $out"
  else
    echo "FAIL $1 --version printed \"$out\", expected \"$1 $version\""
    failures=$((failures + 1))
  fi
}
check_version pdfkonv
check_version korvesta-sim

# The pages are roff that man reads without a warning, and the completion
# is one that bash finds by the command's name.
for page in "$root"/share/man/man1/*.1.gz; do
  command -v man >/dev/null || { echo "skip man: not installed"; break; }
  if warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)" &&
    [ -z "$warnings" ] && [ -n "$(zcat "$page" | grep -m1 '^\.SH')" ]; then
    echo "ok   man $(basename "$page")"
  else
    echo "FAIL man $(basename "$page"): $warnings"
    failures=$((failures + 1))
  fi
done
if bash -c 'source "$1" && complete -p pdfkonv' _ \
  "$root/share/bash-completion/completions/pdfkonv" >/dev/null; then
  echo "ok   complete -p pdfkonv"
else
  echo "FAIL the installed completion does not register for pdfkonv"
  failures=$((failures + 1))
fi
[ "$gui" = gui ] && check_version pdf_drop

if [ "$gui" = gui ] && command -v desktop-file-validate >/dev/null; then
  if desktop-file-validate "$root/share/applications/pdf-konverter.desktop"; then
    echo "ok   desktop-file-validate"
  else
    failures=$((failures + 1))
  fi
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
