#!/usr/bin/env bash
# What the window asks before it sends, through the real window with real
# input: typed columns that are not applied, unreadable values, no line at
# all, and a document too large for the pipe. Every question's default sends
# nothing.
# Usage: transfer-questions-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV SAMPLE.pdf LONG_VALUE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4 long=$5

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvquestions
record="$work/record.jsonl"
data="$work/data/"


# The quantity column names the article fields: two values that are no number.
probe_store_assignment "$pdfkonv" "$sample" "$data" \
  '{"Stock":"Artikel1\r\nArtikel2","Text":"Artikel1\r\nArtikel2","Price":"Preis1\r\nPreis2"}'
probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Questions$$"
probe_start_tool "$pdf_drop" "$sample"
probe_wait_value HTMLabel6.text '.*Es wurden Zuweisungen erkannt!' >/dev/null

# A line typed into the text column, not applied.
probe_click HTMLabel6.anchor
probe_click FMTEXT
xdotool key ctrl+End Return
xdotool type --delay 30 Artikel3
probe_wait_value FMTEXT.text 'Artikel1;Artikel2;Artikel3' >/dev/null

# Enter takes the default: nothing is sent, the columns stay.
probe_click FFBAPPLAYCLOSE
probe_wait_value box.text 'Die Spalten sind nicht gespeichert\. Jetzt anwenden und übernehmen\?' >/dev/null
xdotool key Return
probe_wait_absent box.text
probe_wait_value FMTEXT.text 'Artikel1;Artikel2;Artikel3' >/dev/null
probe_expect_documents "$record" 0
echo "unapplied columns: asked, nothing sent"

# "Nein": the stored assignment, whose two unreadable values are asked about
# (default "Nein": nothing sent).
probe_click FFBAPPLAY
probe_answer_box 'Die Spalten sind nicht gespeichert\..*' no
probe_wait_value box.text '2 Werte sind nicht lesbar und werden leer übernommen\. Trotzdem übernehmen\?' >/dev/null
xdotool key Return
probe_wait_absent box.text
probe_expect_documents "$record" 0
echo "unreadable values: asked, nothing sent"

# "Ja", "Ja": the columns are stored, then the three lines go.
probe_click FFBAPPLAY
probe_answer_box 'Die Spalten sind nicht gespeichert\..*' yes
probe_answer_box '2 Werte sind nicht lesbar.*' yes
# Without quantities the sum cannot be checked: asked too.
probe_answer_box 'Die Summe der Bestellzeilen kann nicht geprüft werden: .*' yes
probe_wait_value HTMLabel6.text '3 Bestellzeilen an Korvesta übergeben, .*' 20 >/dev/null
probe_expect_documents "$record" 1
grep -q 'Artikel3' "$data"TPDFParser.File.Setup/FormFieldSetup/*.json || { echo "not applied"; exit 1; }
echo "applied and sent"

# A text column that names no field: the form gives no line, so the table
# in the page text gives them.
probe_click HTMLabel6.anchor
probe_click FMTEXT
xdotool key ctrl+a
xdotool type --delay 30 Gibtsnicht
probe_click btnOk
probe_wait_value HTMLabel6.text 'Zuweisung gespeichert<br>Tabelle erkannt: 5 Positionen \(Menge, Bezeichnung, Preis\), Summe stimmt: 1\.498,85<br>.*' >/dev/null
probe_click FFBAPPLAY
probe_wait_value HTMLabel6.text '5 Bestellzeilen an Korvesta übergeben, .*' 20 >/dev/null
probe_expect_documents "$record" 2
echo "an assignment without a line: the table's lines sent"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

# A form without a table whose assignment names no field: no line, nothing
# sent.
probe_store_assignment "$pdfkonv" "$long" "$data" '{"Text":"Gibtsnicht"}'
probe_start_tool "$pdf_drop" "$long"
probe_wait_value HTMLabel6.text '.*Es wurden Zuweisungen erkannt!' 30 >/dev/null
probe_click FFBAPPLAYCLOSE
probe_answer_box 'Die Übernahme ergibt keine Bestellzeile; es wird nichts gesendet\.' ok
kill -0 "$tool_pid"
probe_expect_documents "$record" 2
echo "no line: said, nothing sent"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

# About 40 MB of order lines (a thousand rows of a 40,000-character value):
# more than the pipe carries; said with the limit.
lines=$(awk 'BEGIN { for (i = 0; i < 1000; i++) printf "%s", (i ? "\\r\\nArtikel" : "Artikel") }')
probe_store_assignment "$pdfkonv" "$long" "$data" "{\"Text\":\"$lines\"}"
probe_start_tool "$pdf_drop" "$long"
probe_wait_value HTMLabel6.text '.*Es wurden Zuweisungen erkannt!' 30 >/dev/null
probe_click FFBAPPLAYCLOSE
probe_answer_box 'Korvesta hat die Bestellzeilen nicht erhalten: die Daten sind größer als die 32 MiB Text, die die Verbindung zu Korvesta trägt\. Das Fenster bleibt offen\.' ok 60
kill -0 "$tool_pid"
probe_expect_documents "$record" 2
echo "too large: said with the limit, nothing sent"
