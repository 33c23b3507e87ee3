#!/usr/bin/env bash
# A printed order whose PDF carries an e-invoice that cannot be read, through
# the real window with real input: the strip says so, and the table's lines
# go only when the user answers "Ja" (Enter takes "Nein": nothing is sent).
# Usage: edoc-unreadable-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV TABLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 table=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvedocbroken
record="$work/record.jsonl"
data="$work/data/"

# The supplier's system attached an invoice whose XML breaks off.
printf '<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"><rsm:ExchangedDocument>' \
  >"$work/factur-x.xml"
pdf="$work/bestellung-mit-e-rechnung.pdf"
qpdf "$table" --add-attachment "$work/factur-x.xml" --key=factur-x.xml -- "$pdf"

set +e
"$pdfkonv" convert --check --dbpath "$data" --taxh 19 "$pdf" >/dev/null 2>"$work/check.err"
code=$?
set -e
[ "$code" -eq 3 ] || { echo "convert --check: exit $code"; cat "$work/check.err"; exit 1; }
grep -q 'Die E-Rechnung im PDF ist nicht lesbar: "factur-x.xml"' "$work/check.err" ||
  { cat "$work/check.err"; exit 1; }

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Broken$$"
probe_start_tool "$pdf_drop" "$pdf"
probe_wait_value HTMLabel6.text '.*Die E-Rechnung im PDF ist nicht lesbar: .*factur-x\.xml.*' >/dev/null

probe_click FFBAPPLAY
probe_wait_value box.text 'Die E-Rechnung im PDF ist nicht lesbar: .* Stattdessen die Tabelle übernehmen\?' >/dev/null
xdotool key Return
probe_wait_absent box.text
probe_expect_documents "$record" 0
echo "unreadable e-invoice: asked, nothing sent"

probe_click FFBAPPLAY
probe_answer_box 'Die E-Rechnung im PDF ist nicht lesbar: .*' yes
probe_wait_value HTMLabel6.text '[0-9]+ Bestellzeilen an Korvesta übergeben, .*' 20 >/dev/null
probe_expect_documents "$record" 1
echo "answered Ja: the table's lines sent"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true
