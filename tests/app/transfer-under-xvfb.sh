#!/usr/bin/env bash
# The tool's main job through the real window with real input: korvesta-sim
# answers "DBPATH" and "TAXH", the sample form's assignment is stored, and a
# click on "Übernehmen und Fertig!" must deliver the PDF's path, then the
# import document with the form's lines, and then close the window.
# Usage: transfer-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvtransfer
record="$work/record.jsonl"
data="$work/data/"

probe_store_assignment "$pdfkonv" "$sample" "$data" "$sample_assignment"
# The document the window must send: the same conversion without a window.
expected=$("$pdfkonv" convert --dbpath "$data" --taxh 19 "$sample")
grep -q '"Description1":"4711-0815\\/A"' <<<"$expected" || { echo "unexpected document: $expected"; exit 1; }

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "TransferTest$$"

probe_start_tool "$pdf_drop" "$sample"
probe_wait_value HTMLabel6.text '.*Es wurden Zuweisungen erkannt!' >/dev/null
probe_click FFBAPPLAYCLOSE

probe_wait_tool_exit

path_line="{\"command\":\"OUTDATA\",\"index\":16,\"data\":\"$sample\"}"
escaped=$(sed 's/\\/\\\\/g; s/"/\\"/g' <<<"$expected")
doc_line="{\"command\":\"OUTDATA\",\"index\":11,\"data\":\"$escaped\"}"
mapfile -t got <"$record"
[ ${#got[@]} -eq 2 ] || { echo "expected 2 records, got ${#got[@]}:"; cat "$record"; exit 1; }
[ "${got[0]}" == "$path_line" ] || { echo "first record: ${got[0]}"; echo "expected:     $path_line"; exit 1; }
[ "${got[1]}" == "$doc_line" ] || { echo "second record: ${got[1]}"; echo "expected:      $doc_line"; exit 1; }
echo "Korvesta received the path and the document; the window closed"
echo "$expected"
