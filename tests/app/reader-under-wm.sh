#!/usr/bin/env bash
# The reader process behind the real window, under a window manager:
#  1. Escape while the reader sits inside one huge page ends it long before
#     the time budget (the time it took is printed, a benchmark figure);
#  2. pages show while they come; a reader killed with SIGSEGV mid-load
#     gives the message, and the assignment panel still opens;
#  3. closing the window during a load leaves no reader process;
#  4. nor does killing the window, whose reader starts ahead of it.
# Usage: reader-under-wm.sh PDF_DROP FIXTURE_DIR
set -euo pipefail
pdf_drop=$1 fixtures=$2

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"

work=$(mktemp -d /tmp/kvreader.XXXXXX)
tool_pid=""
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/tmp"
export XDG_RUNTIME_DIR="$work/tmp" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
probe="$work/probe.txt"

start_tool() {
  rm -f "$probe"
  KV_WINDOW_PROBE="$probe" "$pdf_drop" 2 x x "$1" x x x 0 &
  tool_pid=$!
  probe_wait_value loading 1 >/dev/null
}

# The tool's reader process, once it runs.
reader_of_tool() {
  local pid=""
  for _ in $(seq 1 100); do
    pid=$(pgrep -P "$tool_pid" -x pdfkonv-reader | head -n 1 || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "no reader process of the window" >&2; return 1; }
  echo "$pid"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A real key press (XTEST) in this tool's window, activated first.
press_in_window() {
  local window=""
  for _ in $(seq 1 50); do
    window=$(xdotool search --onlyvisible --pid "$tool_pid" --name '^PDF Konverter$' 2>/dev/null |
      head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window of the tool" >&2; return 1; }
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key "$1"
}

# 1. Escape inside one huge page; the budget is 30 s.
export PDFKONV_TIME_LIMIT=30 PDFKONV_MEMORY_LIMIT=0
start_tool "$fixtures/bomb-page.pdf"
reader=$(reader_of_tool)
sleep 1
press_in_window Escape
pressed=$(now_ms)
while kill -0 "$reader" 2>/dev/null; do
  [ $(($(now_ms) - pressed)) -lt 15000 ] || { echo "reader still runs 15 s after Escape"; exit 1; }
  sleep 0.01
done
echo "Escape to the reader's end inside one huge page: $(($(now_ms) - pressed)) ms"
# No page yet: the view says it.
probe_wait_value RV.first 'Das Laden wurde abgebrochen, bevor die erste Seite gelesen war\.' >/dev/null
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
unset PDFKONV_MEMORY_LIMIT

# 2. Pages show while they come; then the reader dies of a signal.
export PDFKONV_TIME_LIMIT=0
start_tool "$fixtures/slow.pdf"
reader=$(reader_of_tool)
probe_wait_value HTMLabel6.text 'Seite [0-9]+ von 40 …' 20 >/dev/null
probe_wait_value RV.paragraphs '[1-9][0-9]*' >/dev/null
[ "$(probe_value loading)" = 1 ] || { echo "load ended before the kill"; exit 1; }
kill -SEGV "$reader"
probe_wait_value box.text \
  'Die PDF-Datei konnte nicht gelesen werden: der Leseprozess wurde unerwartet beendet\.' >/dev/null
[ "$(probe_value RV.paragraphs)" -gt 0 ] || { echo "the pages received are not shown"; exit 1; }
probe_click box.ok
probe_wait_absent box.text
probe_wait_value loading 0 >/dev/null
probe_click HTMLabel6.anchor
probe_wait_value FHIDE '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' >/dev/null
echo "reader killed mid-load: message shown, panel opens"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

# 3. The window closed during a load ends its reader.
start_tool "$fixtures/slow.pdf"
reader=$(reader_of_tool)
press_in_window alt+F4
for _ in $(seq 1 100); do
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$tool_pid" 2>/dev/null; then
  echo "the window did not close"
  exit 1
fi
tool_pid=""
if kill -0 "$reader" 2>/dev/null; then
  echo "reader process $reader outlived the window"
  exit 1
fi
echo "no reader process after the window closed"

# 4. The reader started ahead of the window, before the window exists, dies
# with its parent: pdf_drop killed outright leaves no reader behind.
KV_WINDOW_PROBE="$probe" "$pdf_drop" 2 x x "$fixtures/slow.pdf" x x x 0 &
tool_pid=$!
reader=$(reader_of_tool)
kill -KILL "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
tool_pid=""
for _ in $(seq 1 50); do
  kill -0 "$reader" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$reader" 2>/dev/null; then
  echo "reader process $reader outlived its killed parent"
  exit 1
fi
echo "no reader process after the window was killed"
