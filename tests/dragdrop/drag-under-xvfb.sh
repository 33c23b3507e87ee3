#!/usr/bin/env bash
# A real drag out of the tool in a real X server: the field list's entry is
# pressed, moved into another program's window and released there. That
# program (kv_drop_target) must hold the title as text and exactly 64177 zero
# bytes under the record's format. A press without moving starts no drag; a
# drop into the "Text" column inserts the title there; a drop on the panel
# outside the columns changes nothing.
# Usage: drag-under-xvfb.sh PDF_DROP DROP_TARGET SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 target=$2 sample=$3

. "$(dirname "$0")/../app/window-probe.sh"
probe_under_xvfb 1920x1080 "$@"
probe_work_folder kvdrag
mkdir "$work/drops"

KV_WINDOW_PROBE="$probe" "$pdf_drop" 2 x x "$sample" x x x 0 &
pids+=($!)
probe_wait_value RV.paragraphs '[1-9][0-9]*' >/dev/null
probe_wait_value loading 0 >/dev/null  # input is dropped while pages still come
# No Korvesta here: its line comes above the link once the question has
# failed, and moves the link; the click waits for it.
probe_wait_value HTMLabel6.text '.*Korvesta antwortet nicht.*' >/dev/null
probe_click HTMLabel6.anchor
probe_wait_value FMCONTENT.item0 '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' >/dev/null
IFS=';' read -r -a entries <<<"$(probe_value FMCONTENT.text)"
paragraphs=$(probe_value RV.paragraphs)

# The target right of the tool's window, which stays on top.
read -r wx wy ww wh <<<"$(probe_value FMCONTENT)"
"$target" "$work/drops" 1560 200 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/drops/ready" ] && break; sleep 0.1; done
read -r tx ty tw th <"$work/drops/ready"
echo "field list at $wx,$wy; target at $tx,$ty ${tw}x$th"

# A press without moving: no drag, DragControl stays unset.
read -r sx sy <<<"$(centre "$(probe_value FMCONTENT.item0)")"
xdotool mousemove "$sx" "$sy" click 1
sleep 0.5
probe_wait_value DragSource.control '-' >/dev/null
echo "a click starts no drag"

drag_entry_to 0 $((tx + tw / 2)) $((ty + th / 2))
for _ in $(seq 1 50); do [ -s "$work/drops/drop1/index" ] && break; sleep 0.1; done
[ -s "$work/drops/drop1/index" ] || { echo "nothing was dropped on the target"; exit 1; }
cat "$work/drops/drop1/index"
probe_wait_value DragSource.control 'FMCONTENT' >/dev/null

title=${entries[0]%%=*}
format_file() {  # the bytes file of the exact format name
  local i
  i=$(awk -F '\t' -v f="$1" '$2 == f { print $1; exit }' "$work/drops/drop1/index")
  [ -n "$i" ] || { echo "format $1 not offered" >&2; return 1; }
  echo "$work/drops/drop1/$i.bin"
}
text=$(cat "$(format_file text/plain)")
[ "$text" == "$title" ] || { echo "text is \"$text\", expected \"$title\""; exit 1; }
record=$(format_file 'application/x-qt-windows-mime;value="CF_KVDragDropData"')
[ "$(stat -c %s "$record")" -eq 64177 ] || { echo "record is $(stat -c %s "$record") bytes"; exit 1; }
cmp -s "$record" <(head -c 64177 /dev/zero) || { echo "record is not all zero"; exit 1; }
echo "target got \"$title\" and 64177 zero bytes"

# Into the empty "Text" column (the page text's table put its token there):
# the title is inserted there.
probe_clear_columns
before=$(probe_value FMTEXT.text)
drag_entry_to 1 $(centre "$(probe_value FMTEXT)")
probe_wait_value FMTEXT.text "${before}${entries[1]%%=*}" >/dev/null
echo "the Text column took \"${entries[1]%%=*}\""

# On the panel outside the columns: nothing changes.
columns="$(probe_value FMSTOCK.text)|$(probe_value FMTEXT.text)|$(probe_value FMPRICE.text)"
read -r hx hy <<<"$(centre "$(probe_value HTMLabel2)")"
drag_entry_to 2 "$hx" "$hy"
sleep 0.5
[ "$(probe_value FMSTOCK.text)|$(probe_value FMTEXT.text)|$(probe_value FMPRICE.text)" == "$columns" ] ||
  { echo "a drop beside the columns changed them"; exit 1; }
[ "$(probe_value RV.paragraphs)" == "$paragraphs" ] || { echo "a drop changed the view"; exit 1; }
[ ! -e "$work/drops/drop2" ] || { echo "the target got a second drop"; exit 1; }
echo "a drop on the panel changes nothing"
