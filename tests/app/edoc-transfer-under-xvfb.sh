#!/usr/bin/env bash
# An e-invoice PDF through the real window with real input: no assignment is
# needed, the strip names the e-invoice, and a click on "Übernehmen und
# Fertig!" delivers exactly the document that pdfkonv convert makes of it.
# Usage: edoc-transfer-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV EINVOICE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 invoice=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvedoc
record="$work/record.jsonl"
data="$work/data/"

expected=$("$pdfkonv" convert --dbpath "$data" --taxh 19 "$invoice")
grep -q '"Unit":"' <<<"$expected" || { echo "unexpected document: $expected"; exit 1; }

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "EDocTest$$"
probe_start_tool "$pdf_drop" "$invoice"
probe_wait_value HTMLabel6.text 'E-Rechnung \(.*\) mit [0-9]+ Positionen, Summe stimmt.*' >/dev/null
probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit

escaped=$(sed 's/\\/\\\\/g; s/"/\\"/g' <<<"$expected")
doc_line="{\"command\":\"OUTDATA\",\"index\":11,\"data\":\"$escaped\"}"
mapfile -t got <"$record"
[ ${#got[@]} -eq 2 ] || { echo "expected 2 records, got ${#got[@]}:"; cat "$record"; exit 1; }
[ "${got[1]}" == "$doc_line" ] || { echo "document: ${got[1]}"; echo "expected: $doc_line"; exit 1; }
echo "Korvesta received the e-invoice's lines; the window closed"
