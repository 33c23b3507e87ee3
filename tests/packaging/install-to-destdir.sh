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
expect share/doc/pdf-konverter/README.md
expect share/doc/pdf-konverter/LICENSE
if [ "$gui" = gui ]; then
  expect bin/pdf_drop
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
