#!/usr/bin/env bash
# The preview through the real window with real input: the sample whose
# price is "12,50 EUR", its assignment stored; open the panel, click
# "Vorschau": the price cell is red on the screen; Escape closes the dialog
# and korvesta-sim has received nothing.
# Usage: preview-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvpreview
record="$work/record.jsonl"
data="$work/data/"

probe_store_assignment "$pdfkonv" "$sample" "$data" \
  '{"Stock":"Menge1\r\nMenge2\r\nMenge3","Text":"Artikel1\r\nArtikel2\r\nArtikel3","Price":"Preis1\r\nPreis2\r\nPreis3"}'

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "PreviewTest$$"

probe_start_tool "$pdf_drop" "$sample"
probe_click HTMLabel6.anchor
probe_click btnPreview
summary=$(probe_wait_value Preview.summary '.*')
echo "preview: $summary"
grep -q '^3 Zeilen werden übertragen, 2 Werte markiert\.$' <<<"$summary" || { echo "unexpected summary"; exit 1; }
# Row 1 price ("12,50 EUR") and row 2 quantity ("5 Stk"): red in a grab of
# the X server's screen.
for cell in 0.2 1.0; do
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
