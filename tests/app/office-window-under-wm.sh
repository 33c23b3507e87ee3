#!/usr/bin/env bash
# The window as an office worker meets it, on a 1024x768 screen under a
# window manager, with real input: the frame stays on the screen and the
# close button closes it; Korvesta stopped at the start and started later is
# noticed at "Anwenden"; Tab reaches "Nur übernehmen" and Space sends; the
# unsaved-columns box names its three buttons, and the open panel shows what
# a transfer delivered; the strip says what is true for a table, an
# e-invoice, a broken XML file and a PDF without anything, "Zeilen ansehen"
# opens the preview; a close during a transfer to a silent Korvesta waits
# for it, and the next close works.
# Usage: office-window-under-wm.sh PDF_DROP KORVESTA_SIM FORM.pdf TABLE.pdf EMPTY.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 form=$3 table=$4 empty=$5

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1024x768 "$@"
probe_work_folder kvoffice
record="$work/record.jsonl"
data="$work/data/"
export KV_PIPE_TIMEOUT_MS=2500
start_sim() {
  probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Office$$" "$@"
}
stop_tool() {
  kill "$tool_pid" 2>/dev/null || true
  wait "$tool_pid" 2>/dev/null || true
}
# Keys to the main window: activated first, then typed as a user types.
press() {
  local window=""
  for _ in $(seq 1 50); do
    window=$(xdotool search --onlyvisible --pid "$tool_pid" --name '^PDF Konverter$' 2>/dev/null |
      head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "no window of the tool" >&2; return 1; }
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key "$@"
}

# 1. Korvesta not running at the start; the window fits the small screen.
probe_start_tool "$pdf_drop" "$form"
probe_wait_value HTMLabel6.text '.*Korvesta antwortet nicht.*' 20 >/dev/null
fits=""
for _ in $(seq 1 50); do
  read -r fx fy fw fh <<<"$(probe_value Frame)"
  read -r mx my mw mh <<<"$(probe_value Main)"
  if [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le 1024 ] && [ $((fy + fh)) -le 768 ] &&
    [ "$my" -gt "$fy" ]; then
    fits=1
    break
  fi
  sleep 0.1
done
[ -n "$fits" ] || { echo "frame $fx $fy $fw $fh, client $mx $my $mw $mh: not on a 1024x768 screen"; exit 1; }
echo "the frame ($fx,$fy ${fw}x$fh) and its title bar are on the screen"

start_sim
probe_open_panel
probe_click btnSuggest
probe_wait_value FMTEXT.text '.+' >/dev/null
probe_click btnOk
probe_wait_value HTMLabel6.text 'Zuweisung gespeichert<br>.*' 20 >/dev/null
if grep -q 'Korvesta antwortet nicht' <<<"$(probe_value HTMLabel6.text)"; then
  echo "the strip still says Korvesta is silent"
  exit 1
fi
ls "${data}TPDFParser.File.Setup/FormFieldSetup/"*.json >/dev/null
echo "Korvesta started later: Anwenden stored the columns, the strip line went"

# Tab through the window to "Nur übernehmen", Space sends.
for _ in $(seq 1 20); do
  [ "$(probe_value focus)" == FFBAPPLAY ] && break
  press Tab
  sleep 0.2
done
[ "$(probe_value focus)" == FFBAPPLAY ] || { echo "Tab never reached Nur übernehmen"; exit 1; }
press space
for _ in $(seq 1 100); do
  grep -q 'an Korvesta übergeben' <<<"$(probe_value HTMLabel6.text)" && break
  # A check of the values or the sum may ask first.
  [ -n "$(probe_value box.text)" ] && probe_answer_box "$(probe_value box.text | sed 's/[][\.*^$?+(){}|]/\\&/g')" yes
  sleep 0.1
done
probe_wait_value HTMLabel6.text '[0-9]+ Bestellzeilen? an Korvesta übergeben, .*' 10 >/dev/null
probe_expect_documents "$record" 1
echo "Tab reached Nur übernehmen, Space sent"

# Closed by the mouse: the close button at the title bar's right end.
read -r fx fy fw fh <<<"$(probe_value Frame)"
read -r mx my mw mh <<<"$(probe_value Main)"
title=$((my - fy))
xdotool mousemove $((fx + fw - title / 2 - 2)) $((fy + title / 2)) click 1
probe_wait_tool_exit
echo "closed with the title bar's close button"

# 2. A table: its strip, its lines, the unsaved-columns box.
probe_start_tool "$pdf_drop" "$table"
probe_wait_value HTMLabel6.text 'Tabelle erkannt: 6 Positionen .*, Summe stimmt: 1\.364,90<br><A href="l">Zeilen ansehen</A> · <A href="x">Spalten ändern</A>' >/dev/null
probe_click HTMLabel6.anchor.l
probe_wait_value Preview.summary '6 Zeilen werden übertragen, .*<b>Bestellzeilen aus der Tabelle, Spalten erkannt</b>.*' >/dev/null
xdotool key Escape
probe_wait_absent Preview
echo "table: strip names the source and the sum, Zeilen ansehen shows its lines"

probe_open_panel
probe_click FMPRICE
xdotool key ctrl+a Delete
probe_wait_absent FMPRICE.text
probe_click FFBAPPLAY
probe_wait_value box.labels 'Anwenden und übernehmen\|Erkannte Spalten übernehmen\|Abbrechen' >/dev/null
xdotool key Escape
probe_wait_absent box.text
sleep 0.3
probe_expect_documents "$record" 1
echo "unsaved columns: three buttons named by what they do, Escape sends nothing"
for n in 1 2; do
  probe_click FFBAPPLAY
  probe_answer_box 'Die Spalten sind nicht gespeichert\. Jetzt anwenden und übernehmen\?' no
  suffix=""
  [ "$n" -eq 2 ] && suffix=' \(2\. Übergabe\)'
  probe_wait_value HTMLabel2.text "<b>6 Bestellzeilen an Korvesta übergeben, [0-9]{2}:[0-9]{2}$suffix</b><br>.*" 20 >/dev/null
done
probe_expect_documents "$record" 3
echo "\"Erkannte Spalten übernehmen\" sent the table's lines; the open panel says so, the second time as such"
stop_tool

# 3. Strips of a PDF without anything, an e-invoice and a broken XML file.
probe_start_tool "$pdf_drop" "$empty" || true
probe_wait_value HTMLabel6.text 'Kein Formular, keine Tabelle mit Menge, Bezeichnung und Preis, keine E-Rechnung gefunden<br>.*Hier klicken.*' >/dev/null
stop_tool
echo "nothing found: the strip says why"

invoice="$work/rechnung.xml"
cat >"$invoice" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
 <cbc:ID>R-2026-78</cbc:ID><cbc:IssueDate>2026-12-01</cbc:IssueDate>
 <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode><cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
 <cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount currencyID="EUR">1056.05</cbc:TaxExclusiveAmount></cac:LegalMonetaryTotal>
 <cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode="H87">10</cbc:InvoicedQuantity>
  <cac:Item><cbc:Name>Ordner A4</cbc:Name></cac:Item>
  <cac:Price><cbc:PriceAmount currencyID="EUR">105.605</cbc:PriceAmount></cac:Price></cac:InvoiceLine>
</Invoice>
XML
probe_start_tool "$pdf_drop" "$invoice"
probe_wait_value HTMLabel6.text '.*Summe stimmt: 1\.056,05; die Übernahme verwendet ihre Zeilen\.<br><A href="l">Zeilen ansehen</A>' >/dev/null
probe_click HTMLabel6.anchor.l
probe_wait_value Preview.summary '1 Zeile wird übertragen, .*<b>Bestellzeilen aus der E-Rechnung</b>.*' >/dev/null
xdotool key Escape
probe_wait_absent Preview
stop_tool
echo "e-invoice: the strip names the sum with its amount, Zeilen ansehen shows the lines"

broken="$work/kaputt.xml"
printf '<?xml version="1.0"?>\n<Invoice><ID>1</Nope></Invoice>\n' >"$broken"
probe_start_tool "$pdf_drop" "$broken"
probe_wait_value HTMLabel6.text '.*kein lesbares XML: Start- und Endtag passen nicht zusammen \(bei Byte [0-9]+\).*' >/dev/null
stop_tool
echo "broken XML: the German reason in the strip"

# 4. Closing during a transfer to a silent Korvesta.
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
start_sim --never-answer
probe_start_tool "$pdf_drop" "$table"
probe_click FFBAPPLAY
probe_wait_value transferring 1 20 >/dev/null
press alt+F4
probe_wait_value HTMLabel6.text 'Übergabe läuft, das Fenster schließt danach<br>.*' >/dev/null
probe_answer_box 'Korvesta hat den Empfang nicht bestätigt\..*Das Fenster bleibt offen\.' ok 30
sleep 0.5
kill -0 "$tool_pid" 2>/dev/null || { echo "the window closed without the lines delivered"; exit 1; }
press alt+F4
probe_wait_tool_exit
echo "close during a silent transfer: the box, the window stayed, the next close closed it"
