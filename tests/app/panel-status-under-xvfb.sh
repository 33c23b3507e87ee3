#!/usr/bin/env bash
# The assignment panel says what happened, through the real window with real
# input: a Korvesta that is silent at start-up (the window still comes at
# once), a damaged assignment file, a refused save and its reason, a saved
# assignment, one Ctrl+Z after "Vorschlag", and two field titles dragged into
# a column on lines of their own.
# Usage: panel-status-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvpanel
data="$work/data/"
silent="Korvesta antwortet nicht: Zuweisungen können weder geladen noch gespeichert werden\."

# Silent at start-up, with a long deadline: the page text is there long
# before it passes.
export KV_PIPE_TIMEOUT_MS=8000
probe_start_sim "$sim" --dbpath "$data" --taxh 19 --service-name "Panel$$" --never-answer
started=$SECONDS
probe_start_tool "$pdf_drop" "$sample"
[ $((SECONDS - started)) -lt 7 ] || { echo "the page text came only after $((SECONDS - started)) s"; exit 1; }
probe_wait_value HTMLabel6.text ".*$silent<br>.*" 30 >/dev/null
probe_click HTMLabel6.anchor
probe_click HTMLabel2.anchor
probe_click btnOk
probe_answer_box "$silent" ok
probe_value btnOk | grep -q . || { echo "the panel closed"; exit 1; }
echo "silent Korvesta: the window came at once, nothing saved, said"
kill "$tool_pid" "$sim_pid"
wait "$tool_pid" "$sim_pid" 2>/dev/null || true
unset KV_PIPE_TIMEOUT_MS

# A damaged assignment file is named in the strip.
probe_store_assignment "$pdfkonv" "$sample" "$data" 'kaputt'
stored=$(ls "$data"TPDFParser.File.Setup/FormFieldSetup/*.json)
probe_start_sim "$sim" --dbpath "$data" --taxh 19 --service-name "Panel$$"
probe_start_tool "$pdf_drop" "$sample"
probe_wait_value HTMLabel6.text "(Tabelle erkannt: .*<br>)?Die Zuweisung ${stored##*/} wird nicht verwendet: kein lesbares JSON<br>.*" >/dev/null
echo "damaged file: named in the strip"

# A folder where the file belongs: the save is refused with its reason.
rm "$stored"
mkdir "$stored"
probe_click HTMLabel6.anchor
probe_clear_columns
probe_click HTMLabel2.anchor
probe_click btnOk
probe_answer_box "Datei .*${stored##*/} kann nicht erstellt werden: ein Ordner, keine Datei" ok
probe_value btnOk | grep -q . || { echo "the panel closed"; exit 1; }
rmdir "$stored"
probe_click btnOk
probe_wait_absent btnOk
probe_wait_value HTMLabel6.text 'Zuweisung gespeichert<br>.*' >/dev/null
echo "refused save: the reason said; then saved"

# "Vorschlag", then Ctrl+Z with the focus still on its button.
probe_click HTMLabel6.anchor
probe_wait_value FMTEXT.text 'INPUT2;INPUT4;INPUT6;INPUT8;INPUT10' >/dev/null
probe_click btnSuggest
probe_wait_value FMTEXT.text 'Artikel1;Artikel2;Artikel3;Artikel4;Artikel5' >/dev/null
xdotool key ctrl+z
probe_wait_value FMSTOCK.text 'INPUT1;INPUT3;INPUT5;INPUT7;INPUT9' >/dev/null
probe_wait_value FMTEXT.text 'INPUT2;INPUT4;INPUT6;INPUT8;INPUT10' >/dev/null
[ -z "$(probe_value FMPRICE.text)" ] || { echo "price column: $(probe_value FMPRICE.text)"; exit 1; }
echo "one Ctrl+Z took the suggestion back"

# Two titles dragged into the empty price column: two lines. The example
# names no field of this form, so the page text's table gives the lines and
# its five header tokens stand before the fields.
read -r px py <<<"$(centre "$(probe_value FMPRICE)")"
drag_entry_to 17 "$px" "$((py - 60))"
probe_wait_value FMPRICE.text 'Preis3' >/dev/null
drag_entry_to 18 "$px" "$py"
probe_wait_value FMPRICE.text 'Preis3;Preis4' >/dev/null
echo "dropped titles: one line each"
