#!/usr/bin/env bash
# A printed order confirmation whose table runs over two pages (the header
# repeated on the second, page numbers in the footer, continuation lines
# under items), opened in the real window under a window manager, under
# de_DE.UTF-8, and transferred with a real click: Korvesta receives every
# order line of the document's .truth file, in order, with its quantity,
# unit, article number, description, price and rate, and nothing else.
# Usage: table-multipage-under-wm.sh PDF_DROP KORVESTA_SIM DOCUMENT.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 printed=$3
truth="${printed%.pdf}.truth"

. "$(dirname "$0")/window-probe.sh"
locale -a 2>/dev/null | grep -qix 'de_DE.utf8' || { echo "the locale de_DE.UTF-8 is missing"; exit 1; }
export LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvmultipage
record="$work/record.jsonl"
data="$work/data/"

# The truth's lines as Korvesta receives them: the host's rate for "TAXH".
lines=$(grep -v '^#' "$truth" | tail -n +2 | sed 's/\tTAXH$/\t19/')
count=$(grep -c . <<<"$lines")
sum=$(sed -n 's/^# sum: //p' "$truth")

probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Multipage$$"
probe_start_tool "$pdf_drop" "$printed"
probe_wait_value HTMLabel6.text "Tabelle erkannt: $count Positionen \(.*\), ${sum//./\\.}<br>.*" >/dev/null
probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit
probe_expect_documents "$record" 1

# Each part of the import document as a truth line: quantity, unit, article
# number, description, price, rate, with "." as decimal mark.
received=$(grep '"index":11' "$record" | sed -e 's/\\\\/\\/g' -e 's/\\"/"/g' |
  grep -oE '"Unit":"[^"]*","Quantity":"[^"]*","Description1":"[^"]*","Number":"[^"]*","DeliverNumber":"[^"]*","Price":"[^"]*","TaxRate":"[^"]*"' |
  sed -E 's/^"Unit":"([^"]*)","Quantity":"([^"]*)","Description1":"([^"]*)","Number":"[^"]*","DeliverNumber":"([^"]*)","Price":"([^"]*)","TaxRate":"([^"]*)"$/\2\t\1\t\4\t\3\t\5\t\6/' |
  awk -F'\t' -v OFS='\t' '{ gsub(/,/, ".", $1); gsub(/,/, ".", $5); gsub(/,/, ".", $6); print }')
if [ "$received" != "$lines" ]; then
  echo "Korvesta did not receive the document's lines (< truth, > received):"
  diff <(echo "$lines") <(echo "$received") || true
  exit 1
fi
echo "the two-page order confirmation delivered its $count lines as printed"
