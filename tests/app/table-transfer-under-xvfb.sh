#!/usr/bin/env bash
# A printed order without form or XML through the real window with real
# input: the strip names the table found in its page text, "Nur übernehmen"
# delivers its five rows, the panel lists the header's tokens, a column typed
# with a token that is no header is refused, one that is is stored for the
# layout, and "Übernehmen und Fertig!" delivers the rows read with it. Both
# documents are the ones pdfkonv convert makes of the file at that moment.
# Usage: table-transfer-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV ORDER.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 order=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvtable
record="$work/record.jsonl"
data="$work/data/"

# The document line of korvesta-sim's record for a JSON text.
doc_line() {
  local escaped
  escaped=$(sed 's/\\/\\\\/g; s/"/\\"/g' <<<"$1")
  echo "{\"command\":\"OUTDATA\",\"index\":11,\"data\":\"$escaped\"}"
}
expect_document() {
  local got
  got=$(grep '"index":11' "$record" | sed -n "${1}p")
  [ "$got" == "$(doc_line "$2")" ] || { echo "document $1: $got"; echo "expected: $2"; exit 1; }
}

by_captions=$("$pdfkonv" convert --dbpath "$data" --taxh 19 "$order")
for quantity in 100 25 10 5 1; do
  grep -q "\"Quantity\":\"$quantity\"" <<<"$by_captions" || { echo "no $quantity: $by_captions"; exit 1; }
done
grep -q '"Description1":"Kugelschreiber blau"' <<<"$by_captions" || { echo "$by_captions"; exit 1; }

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Table$$"
probe_start_tool "$pdf_drop" "$order"
probe_wait_value HTMLabel6.text 'Tabelle erkannt: 5 Positionen \(Menge, Bezeichnung, Preis\), Summe stimmt: 1\.498,85<br>.*' >/dev/null
probe_click FFBAPPLAY
probe_wait_value HTMLabel6.text '5 Bestellzeilen an Korvesta übergeben, .*' 20 >/dev/null
probe_expect_documents "$record" 1
expect_document 1 "$by_captions"
echo "the table's five rows delivered"

probe_click HTMLabel6.anchor
probe_wait_value FMCONTENT.text 'Pos;Art\.-Nr\.;Bezeichnung;Menge;Preis' >/dev/null
probe_wait_value FMTEXT.text 'Bezeichnung' >/dev/null
probe_click FMTEXT
xdotool key ctrl+a
xdotool type --delay 30 Gibtsnicht
probe_click btnOk
probe_answer_box 'Die Spalte Text nennt keine Überschrift der Tabelle: Gibtsnicht' ok
echo "a column naming no header token: refused"

probe_click FMTEXT
xdotool key ctrl+a
xdotool type --delay 30 art.-nr.
probe_click btnOk
probe_wait_value HTMLabel6.text 'Zuweisung gespeichert<br>Tabelle erkannt: 5 Positionen \(Menge, Art\.-Nr\., Preis\), Summe stimmt: 1\.498,85<br>.*' >/dev/null
grep -q '"Text":"Art.-Nr."' "$data"TPDFParser.File.Setup/TableSetup/*.json ||
  { echo "not stored:"; cat "$data"TPDFParser.File.Setup/TableSetup/* 2>/dev/null; exit 1; }
echo "the layout stored with the header's token"

by_choice=$("$pdfkonv" convert --dbpath "$data" --taxh 19 "$order")
grep -qF '"Description1":"4711-0815\/A"' <<<"$by_choice" || { echo "$by_choice"; exit 1; }
probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit
probe_expect_documents "$record" 2
expect_document 2 "$by_choice"
echo "the rows read with the user's columns delivered; the window closed"
