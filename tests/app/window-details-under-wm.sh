#!/usr/bin/env bash
# Details of the real window under a window manager: the title bar asks for
# the system menu and close only, the panel's close button stands 5 px
# from the panel's client edge, a title that names no field is marked in its
# column (read from the text's format), and a PDF without readable pages
# says so in the view, not in a box.
# Usage: window-details-under-wm.sh PDF_DROP SAMPLE.pdf NO_PAGES.pdf
set -euo pipefail
pdf_drop=$1 sample=$2 nopages=$3

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvdetails

probe_start_tool "$pdf_drop" "$sample"
window=$(xdotool search --sync --onlyvisible --name '^PDF Konverter$' | head -n 1)
# What the window asks of the window manager (Motif hints: functions, then
# decorations): move, resize and close, a title with the system menu; no
# minimise or maximise. openbox offers those two whatever a window asks.
read -r flags functions decorations _ <<<"$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')"
echo "Motif hints: flags $flags functions $functions decorations $decorations"
(( (flags & 3) == 3 )) || { echo "no functions or decorations hinted"; exit 1; }
(( (functions & 0x20) && !(functions & 0x18) )) || { echo "functions $functions: not close only"; exit 1; }
(( (decorations & 0x10) && !(decorations & 0x60) )) || { echo "decorations $decorations: not the system menu only"; exit 1; }
xprop -id "$window" _NET_WM_ALLOWED_ACTIONS | grep -q '_NET_WM_ACTION_CLOSE' || { echo "no close action"; exit 1; }
echo "title bar: close only"

probe_open_panel
read -r bx _ bw _ <<<"$(probe_wait_value FHIDE '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+')"
read -r cx _ cw _ <<<"$(probe_wait_value FlatPanel1.client '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+')"
gap=$((cx + cw - bx - bw))
[ "$gap" -eq 5 ] || { echo "the close button stands $gap px from the panel's client edge"; exit 1; }
echo "close button: 5 px from the client edge"

probe_clear_columns
probe_click FMTEXT
xdotool type --delay 30 'artikel1'
xdotool key Return
xdotool type --delay 30 'Gibtsnicht'
probe_wait_value FMTEXT.text 'artikel1;Gibtsnicht' >/dev/null
probe_wait_value FMTEXT.marked '1' >/dev/null
echo "column: the unknown title is marked, the known one is not"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

probe_start_tool "$pdf_drop" "$nopages"
probe_wait_value RV.first 'Der Dokumentkatalog ist beschädigt: das PDF hat keine lesbaren Seiten\.' >/dev/null
sleep 1
[ -z "$(probe_value box.text)" ] || { echo "a box: $(probe_value box.text)"; exit 1; }
echo "no pages: said in the view"
