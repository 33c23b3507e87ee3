#!/usr/bin/env bash
# A field title holding a no-break space, through the real window with real
# input: dragged into the price column it is known (not marked), "Anwenden"
# stores it with the no-break space, and the transfer finds the field.
# Usage: nbsp-title-under-wm.sh PDF_DROP KORVESTA_SIM NBSP_TITLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 form=$3

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvnbsp
record="$work/record.jsonl"
data="$work/data/"

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Nbsp$$"
probe_start_tool "$pdf_drop" "$form"
probe_click HTMLabel6.anchor
read -r px py <<<"$(centre "$(probe_wait_value FMPRICE '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+')")"
drag_entry_to 0 "$px" "$py"
read -r tx ty <<<"$(centre "$(probe_value FMTEXT)")"
drag_entry_to 1 "$tx" "$ty"
probe_wait_value FMPRICE.text $'Preis\u00a0Netto' >/dev/null
probe_wait_value FMTEXT.text 'Artikel' >/dev/null
[ -z "$(probe_value FMPRICE.marked)" ] || { echo "the title is marked unknown"; exit 1; }
probe_click btnOk
probe_wait_absent btnOk
grep -q $'"Price":"Preis\u00a0Netto"' "$data"TPDFParser.File.Setup/FormFieldSetup/*.json ||
  { echo "stored without the no-break space:"; cat "$data"TPDFParser.File.Setup/FormFieldSetup/*.json; exit 1; }
echo "stored with its no-break space"

probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit
grep -q '\\"Description1\\":\\"Hefte\\",.*\\"Price\\":\\"12[.,]5\\"' "$record" ||
  { echo "the price did not arrive:"; cat "$record"; exit 1; }
echo "converted: the field was found"
