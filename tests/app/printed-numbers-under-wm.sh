#!/usr/bin/env bash
# Printed and e-document numbers checked before a transfer, through the real
# window under a window manager with real input: an e-invoice whose lines do
# not make its net total asks first, and Enter (the default "Nein") sends
# nothing, "Ja" sends; a printed invoice with a 7 % row delivers that row
# with its own rate, a thousand as 1000 and a four-decimal price whole.
# Usage: printed-numbers-under-wm.sh PDF_DROP KORVESTA_SIM INVOICE_7_PERCENT.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 printed=$3

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvnumbers
record="$work/record.jsonl"
data="$work/data/"

# Ten folders at 105,605: 1.056,05, where the invoice says 403,55.
invoice="$work/rechnung.xml"
cat >"$invoice" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
 <cbc:ID>R-2026-77</cbc:ID><cbc:IssueDate>2026-12-01</cbc:IssueDate>
 <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode><cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
 <cac:LegalMonetaryTotal><cbc:TaxExclusiveAmount currencyID="EUR">403.55</cbc:TaxExclusiveAmount></cac:LegalMonetaryTotal>
 <cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode="H87">10</cbc:InvoicedQuantity>
  <cac:Item><cbc:Name>Ordner A4</cbc:Name></cac:Item>
  <cac:Price><cbc:PriceAmount currencyID="EUR">105.605</cbc:PriceAmount></cac:Price></cac:InvoiceLine>
</Invoice>
XML

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Numbers$$"
probe_start_tool "$pdf_drop" "$invoice"
probe_wait_value HTMLabel6.text '.*Summe weicht ab: Zeilen 1\.056,05, Rechnung 403,55.*' >/dev/null
probe_click FFBAPPLAY
probe_wait_value box.text 'Die Bestellzeilen ergeben 1\.056,05, der Beleg nennt 403,55\. Trotzdem übernehmen\?' >/dev/null
xdotool key Return
probe_wait_absent box.text
sleep 0.3
probe_expect_documents "$record" 0
echo "a differing e-invoice sum: asked, Enter sent nothing"

probe_click FFBAPPLAY
probe_answer_box 'Die Bestellzeilen ergeben 1\.056,05, der Beleg nennt 403,55\. Trotzdem übernehmen\?' yes
probe_wait_value HTMLabel6.text '1 Bestellzeile an Korvesta übergeben, .*' 20 >/dev/null
probe_expect_documents "$record" 1
echo "\"Ja\" sent it"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

probe_start_tool "$pdf_drop" "$printed"
probe_wait_value HTMLabel6.text 'Tabelle erkannt: 6 Positionen \(.*\), Summe stimmt: 1\.364,90<br>.*' >/dev/null
probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit
probe_expect_documents "$record" 2
document=$(grep '"index":11' "$record" | tail -n 1)
for member in '\\"Quantity\\":\\"1000\\",\\"Description1\\":\\"Schraube M4x20\\"' \
  '\\"DeliverNumber\\":\\"4711-001\\",\\"Price\\":\\"[.,]0105\\",\\"TaxRate\\":\\"19\\"' \
  '\\"Description1\\":\\"Kaffee Crema ganze Bohne\\",.*\\"Price\\":\\"14[.,]9\\",\\"TaxRate\\":\\"7\\"'; do
  grep -qE "$member" <<<"$document" || { echo "not received: $member"; echo "$document"; exit 1; }
done
echo "the printed invoice delivered: 1000 screws at ,0105, the coffee at 7 %"
