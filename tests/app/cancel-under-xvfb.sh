#!/usr/bin/env bash
# A slow document in the real window under Xvfb: while it loads the window
# keeps answering (its probe file is rewritten), a real Escape cancels the
# load, the pages read are shown and the strip (no box) says after which
# page; the window is usable after it (the assignment panel opens).
# Usage: cancel-under-xvfb.sh PDF_DROP SLOW.pdf
set -euo pipefail
pdf_drop=$1 slow=$2

if [ -z "${KV_INSIDE_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
  export KV_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

. "$(dirname "$0")/window-probe.sh"

work=$(mktemp -d /tmp/kvcancel.XXXXXX)
tool_pid=""
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/tmp"
export XDG_RUNTIME_DIR="$work/tmp" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb PDFKONV_TIME_LIMIT=0
probe="$work/probe.txt"

KV_WINDOW_PROBE="$probe" "$pdf_drop" 2 x x "$slow" x x x 0 &
tool_pid=$!

probe_wait_value loading 1 >/dev/null
# The window answers while the parser works: its probe keeps being written.
before=$(stat -c %.9Y "$probe" 2>/dev/null || echo 0)
sleep 1
after=$(stat -c %.9Y "$probe" 2>/dev/null || echo 0)
[ "$before" != "$after" ] || { echo "window did not answer during the load"; exit 1; }
[ "$(probe_value loading)" = 1 ] || { echo "load ended before Escape"; exit 1; }

window=$(xdotool search --name '^PDF Konverter$' | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --window "$window" Escape

# After a page the strip tells, without a box (the user asked for it);
# before the first one the view says so.
for _ in $(seq 1 100); do
  message=$(probe_value HTMLabel6.text)
  [[ "$message" == "Das Laden wurde nach Seite"* ]] && break
  [ -z "$(probe_value box.text)" ] || { echo "unexpected box: $(probe_value box.text)"; exit 1; }
  if [ "$(probe_value RV.first)" == "Das Laden wurde abgebrochen, bevor die erste Seite gelesen war." ]; then
    echo "cancelled before the first page: said in the view"
    probe_wait_value loading 0 >/dev/null
    probe_click HTMLabel6.anchor
    probe_wait_value FHIDE '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' >/dev/null
    exit 0
  fi
  sleep 0.1
done
message=${message%%<br>*}
grep -qxE 'Das Laden wurde nach Seite [1-9][0-9]* von 40 abgebrochen\.' <<<"$message" ||
  { echo "unexpected strip: $message"; exit 1; }
echo "$message"
pages=$(sed -n 's/.*nach Seite \([0-9]*\) von.*/\1/p' <<<"$message")
shown=$(probe_value RV.paragraphs)
if [ "$pages" -gt 0 ] && [ "$shown" -eq 0 ]; then
  echo "the $pages pages read are not shown"
  exit 1
fi
echo "pages read: $pages, lines shown: $shown"
sleep 0.5
[ -z "$(probe_value box.text)" ] || { echo "unexpected box: $(probe_value box.text)"; exit 1; }

probe_wait_value loading 0 >/dev/null
probe_click HTMLabel6.anchor
probe_wait_value FHIDE '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' >/dev/null
echo "window usable after the cancelled load"
