#!/usr/bin/env bash
# A layout's assignment file that cannot be an assignment (a FIFO, a link to
# /dev/zero, over 1 MiB) costs the user nothing: the window comes at once with
# the page text, the fields and the clipboard as always, no box, and the strip
# names the file and why it is not used.
# Usage: layout-file-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvlayoutfile
data="$work/data/"
folder="${data}TPDFParser.File.Setup/FormFieldSetup"
key=$("$pdfkonv" key "$sample" | tail -n 1)
mkdir -p "$folder"
probe_start_sim "$sim" --dbpath "$data" --taxh 19 --service-name "LayoutFile$$"

for kind in fifo zero large; do
  rm -rf "${folder:?}/$key"
  case $kind in
    fifo) mkfifo "$folder/$key" ;;
    zero) ln -s /dev/zero "$folder/$key" ;;
    large) head -c 2097152 /dev/zero | tr '\0' ' ' >"$folder/$key" ;;
  esac
  probe_start_tool "$pdf_drop" "$sample"
  probe_wait_value HTMLabel6.text "(Tabelle erkannt: .*<br>)?Die Zuweisung $key wird nicht verwendet: .*" >/dev/null
  probe_wait_value FMCONTENT.text '(.*;)?Menge1=.*' >/dev/null
  first=$(probe_value RV.first)
  [ "$(probe_value clipboard.first)" == "$first" ] ||
    { echo "$kind: clipboard \"$(probe_value clipboard.first)\", view \"$first\""; exit 1; }
  [ -z "$(probe_value box.text)" ] || { echo "$kind: a box: $(probe_value box.text)"; exit 1; }
  echo "$kind: $(probe_value HTMLabel6.text | sed 's/<br>.*//')"
  kill "$tool_pid"
  wait "$tool_pid" 2>/dev/null || true
done
