#!/usr/bin/env bash
# The preview through the real window with real input: a form whose first
# quantity is "1.000" that nothing decides and whose second price is "a. A.",
# its assignment stored; open the panel, click "Vorschau": both cells are
# red on the screen; Escape closes the dialog and korvesta-sim has received
# nothing.
# Usage: preview-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV DOUBTFUL.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvpreview
record="$work/record.jsonl"
data="$work/data/"

probe_store_assignment "$pdfkonv" "$sample" "$data" \
  '{"Stock":"q1\r\nq2\r\nq3","Text":"t1\r\nt2\r\nt3","Price":"p1\r\np2\r\np3"}'

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "PreviewTest$$"

probe_start_tool "$pdf_drop" "$sample"
probe_click HTMLabel6.anchor
probe_click btnPreview
summary=$(probe_wait_value Preview.summary '.*')
echo "preview: $summary"
grep -q '^3 Zeilen werden übertragen, 2 Werte markiert\.<br><b>Bestellzeilen aus der gespeicherten Zuweisung</b><br>Keine Belegsumme gefunden$' <<<"$summary" ||
  { echo "unexpected summary"; exit 1; }
# Row 1 quantity ("1.000", mehrdeutig) and row 2 price ("a. A."): red in a
# grab of the X server's screen.
for cell in 0.0 1.2; do
  probe_wait_value "Preview.flagged.$cell" '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' >/dev/null
  read -r r g b <<<"$(probe_wait_value "Preview.shown.$cell" '2[0-9][0-9] [0-5]?[0-9] [0-5]?[0-9]')"
  echo "cell $cell shown as rgb $r $g $b"
done

xdotool key Escape
probe_wait_absent Preview
kill -0 "$tool_pid" || { echo "the window closed"; exit 1; }
sleep 0.3
[ ! -s "$record" ] || { echo "something was sent:"; cat "$record"; exit 1; }
echo "Escape closed the preview; nothing was sent"
