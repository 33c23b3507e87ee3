#!/usr/bin/env bash
# The window's layout under a window manager (openbox), as on a desktop: the
# document view reaches the client area's bottom and right edges, every shown
# scroll bar has the style's full thickness, both transfer buttons keep their
# designed size. Checked on the sample and on each further PDF given, with
# the assignment panel open; a screenshot of each goes to SHOT_PREFIX-N.png.
# Usage: layout-under-wm.sh PDF_DROP SHOT_PREFIX SAMPLE.pdf [MORE.pdf ...]
set -euo pipefail
pdf_drop=$1 shots=$2
shift 2

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$pdf_drop" "$shots" "$@"
probe_work_folder kvlayout

rect_of() { probe_wait_value "$1" '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+'; }

check_layout() {
  local mx my mw mh rx ry rw rh extent name x y w h
  read -r mx my mw mh <<<"$(rect_of Main)"
  read -r rx ry rw rh <<<"$(rect_of RV)"
  [ $((ry + rh)) -eq $((my + mh)) ] || { echo "view ends at $((ry + rh)), window at $((my + mh))"; return 1; }
  [ "$rx" -eq "$mx" ] && [ "$rw" -eq "$mw" ] || { echo "view $rx+$rw, window $mx+$mw"; return 1; }
  extent=$(probe_value ScrollBarExtent)
  while read -r name x y w h; do
    case "$name" in
      *.hbar) [ "$h" -eq "$extent" ] || { echo "$name is $h high, not $extent"; return 1; } ;;
      *.vbar) [ "$w" -eq "$extent" ] || { echo "$name is $w wide, not $extent"; return 1; } ;;
    esac
  done < <(grep -E '^[A-Za-z]+\.[hv]bar ' "$probe")
  for name in FFBAPPLAY FFBAPPLAYCLOSE; do
    read -r x y w h <<<"$(rect_of "$name")"
    [ "$w $h" == "121 35" ] || { echo "$name is ${w}x$h"; return 1; }
  done
}

n=0
for pdf in "$@"; do
  n=$((n + 1))
  rm -f "$probe"
  KV_WINDOW_PROBE="$probe" "$pdf_drop" 2 x x "$pdf" x x x 0 &
  tool=$!
  pids+=("$tool")
  probe_wait_value RV.paragraphs '[0-9]+' >/dev/null
  check_layout
  probe_open_panel
  probe_wait_value FMCONTENT '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' >/dev/null
  sleep 0.3
  check_layout
  probe_screenshot "$shots-$n.png"
  echo "${pdf##*/}: layout as designed, screenshot $shots-$n.png"
  kill "$tool"
  wait "$tool" 2>/dev/null || true
done
