#!/usr/bin/env bash
# The suggestion through the real window with real input: on the sample order
# form without a stored assignment, "Vorschlag" fills the columns with its
# numbered fields, "Anwenden" stores them, and "Übernehmen und Fertig!" sends
# five order lines to korvesta-sim.
# Usage: suggest-under-xvfb.sh PDF_DROP KORVESTA_SIM SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 sample=$3

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvsuggest
record="$work/record.jsonl"

probe_start_sim "$sim" --dbpath "$work/data/" --taxh 19 --record "$record" \
  --service-name "SuggestTest$$"

probe_start_tool "$pdf_drop" "$sample"
probe_click HTMLabel6.anchor
probe_click btnSuggest
probe_wait_value FMSTOCK.text 'Menge1;Menge2;Menge3;Menge4;Menge5' >/dev/null
probe_wait_value FMTEXT.text 'Artikel1;Artikel2;Artikel3;Artikel4;Artikel5' >/dev/null
probe_wait_value FMPRICE.text 'Preis1;Preis2;Preis3;Preis4;Preis5' >/dev/null
probe_click btnOk
probe_wait_absent btnOk
probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit

lines=$(grep '"index":11' "$record" | grep -o 'Description1' | wc -l)
[ "$lines" -eq 5 ] || { echo "expected 5 order lines, got $lines:"; cat "$record"; exit 1; }
for article in 4711-0815 4711-0816 0815-4711 2026-1213 7000-0001; do
  grep -q "$article" "$record" || { echo "$article missing"; exit 1; }
done
echo "Vorschlag, Anwenden and Übernehmen und Fertig! sent five lines"
