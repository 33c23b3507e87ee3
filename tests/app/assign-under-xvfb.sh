#!/usr/bin/env bash
# The assignment through the real window with real input: korvesta-sim names
# the data folder, a click on the strip's link opens the panel, "Beispiel
# eintragen" and "Anwenden" store the example; the file must hold exactly the
# example, and the next start must find it. Then a start with a work folder
# that is refused for safety must still show the PDF.
# Usage: assign-under-xvfb.sh PDF_DROP KORVESTA_SIM SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 sample=$3

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvassign
mkdir "$work/data"

probe_start_sim "$sim" --dbpath "$work/data/" --taxh 19 --service-name "AssignTest$$"

start_tool() { probe_start_tool "$pdf_drop" "$sample"; }

start_tool
probe_wait_value HTMLabel6.text 'Tabelle erkannt: 5 Positionen \(Menge, Bezeichnung, Preis\), Summe stimmt: 1\.498,85<br>.*' >/dev/null
probe_click HTMLabel6.anchor
probe_clear_columns
probe_click HTMLabel2.anchor
probe_wait_value FMTEXT.text 'INPUT2;INPUT4;INPUT6;INPUT8;INPUT10' >/dev/null
probe_click btnOk

folder="$work/data/TPDFParser.File.Setup/FormFieldSetup"
expected='{"Stock":"INPUT1\r\nINPUT3\r\nINPUT5\r\nINPUT7\r\nINPUT9","Text":"INPUT2\r\nINPUT4\r\nINPUT6\r\nINPUT8\r\nINPUT10","Price":""}'
for _ in $(seq 1 50); do
  compgen -G "$folder/*.json" >/dev/null && break
  sleep 0.1
done
files=("$folder"/*.json)
[ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || { echo "no single assignment file in $folder"; ls -la "$folder" || true; exit 1; }
[ "$(cat "${files[0]}")" == "$expected" ] || { echo "assignment file differs:"; cat "${files[0]}"; echo; exit 1; }
ls -A "$folder" | grep -v '\.json$' && { echo "a temporary file was left behind"; exit 1; }
echo "stored ${files[0]##*/}"
probe_wait_absent btnOk  # the panel closed
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

# The next start finds the assignment of this form; as the example names no
# field of it, the table in its page text gives the lines.
start_tool
probe_wait_value HTMLabel6.text 'Tabelle erkannt: 5 Positionen .*Es wurden Zuweisungen erkannt!' >/dev/null
echo "found again on the next start"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

# A work folder open to others is refused: no Korvesta, but the PDF shows.
mkdir -m 700 "$work/open"
mkdir "$work/open/KVTempDir"
chmod 0777 "$work/open/KVTempDir"
XDG_RUNTIME_DIR="$work/open" TMPDIR="$work/open" start_tool
probe_wait_value HTMLabel6.text '.*' >/dev/null
echo "window shows the PDF with a refused work folder"
