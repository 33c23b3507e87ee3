#!/usr/bin/env bash
# Starts pdf_drop on a sample in a real X server (Xvfb), as Korvesta starts
# it, waits for the text to be shown, and checks that the window is there
# and that the screenshot was taken.
# Usage: window-under-xvfb.sh PDF_DROP SAMPLE.pdf SCREENSHOT.png
set -euo pipefail
pdf_drop=$1 sample=$2 shot=$3

if [ -z "${KV_INSIDE_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
  export KV_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

rm -f "$shot"
QT_QPA_PLATFORM=xcb KV_SCREENSHOT="$shot" "$pdf_drop" 2 x x "$sample" x x x 0 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# The screenshot is taken once the load cycle has shown the text.
for _ in $(seq 1 200); do
  [ -s "$shot" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "pdf_drop ended early"; exit 1; }
  sleep 0.1
done
[ -s "$shot" ] || { echo "no screenshot after 20 s"; exit 1; }
head -c 8 "$shot" | od -An -c | grep -q 'P   N   G' || { echo "screenshot is no PNG"; exit 1; }

window=$(xdotool search --name '^PDF Konverter$' | head -n 1)
[ -n "$window" ] || { echo "no window titled PDF Konverter"; exit 1; }
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
size=$(sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p' <<<"$geometry")
read -r width height <<<"$size"
if [ "$width" -lt 750 ] || [ "$height" -lt 800 ]; then
  echo "window smaller than 750 x 800: $width x $height"
  exit 1
fi
xdotool search --onlyvisible --name '^PDF Konverter$' >/dev/null || { echo "window not visible"; exit 1; }
echo "window shown, screenshot in $shot"
