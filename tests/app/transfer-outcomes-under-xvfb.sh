#!/usr/bin/env bash
# Every way a transfer can end, through the real window with real clicks,
# against korvesta-sim fast, slow, stopped, silent and hanging up: the window
# says how it ended and stays open unless the order lines were delivered,
# and no click ever sends an order twice.
# Usage: transfer-outcomes-under-xvfb.sh PDF_DROP KORVESTA_SIM PDFKONV SAMPLE.pdf
set -euo pipefail
pdf_drop=$1 sim=$2 pdfkonv=$3 sample=$4

. "$(dirname "$0")/window-probe.sh"
probe_under_xvfb 1280x1024 "$@"
probe_work_folder kvoutcomes
record="$work/record.jsonl"
data="$work/data/"
# Each exchange waits at most this long for Korvesta's answer.
export KV_PIPE_TIMEOUT_MS=2500

probe_store_assignment "$pdfkonv" "$sample" "$data" "$sample_assignment"

sim_pid=""
start_sim() {
  probe_start_sim "$sim" --dbpath "$data" --taxh 19 --record "$record" --service-name "Outcomes$$" "$@"
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
still_open() { kill -0 "$tool_pid" 2>/dev/null || { echo "the window closed"; exit 1; }; }

start_sim
probe_start_tool "$pdf_drop" "$sample"
probe_wait_value HTMLabel6.text '.*Es wurden Zuweisungen erkannt!' >/dev/null

# Slow Korvesta: the window shows the busy cursor, a second click during the
# transfer is dropped, and the strip says what went.
stop_sim
start_sim --delay-ms 700
probe_click FFBAPPLAY
probe_wait_value transferring 1 >/dev/null
probe_wait_value busy 1 >/dev/null
probe_click FFBAPPLAY
probe_wait_value HTMLabel6.text '5 Bestellzeilen an Korvesta übergeben, [0-9]{2}:[0-9]{2}<br>.*Es wurden Zuweisungen erkannt!' 20 >/dev/null
sleep 1
probe_expect_documents "$record" 1
echo "slow Korvesta: one document, the strip says so"

# Korvesta stopped: nothing delivered, said, the window stays.
stop_sim
probe_click FFBAPPLAYCLOSE
probe_answer_box 'Korvesta hat die Bestellzeilen nicht erhalten: Korvesta läuft nicht\. Das Fenster bleibt offen\.' ok
still_open
probe_expect_documents "$record" 1
echo "stopped Korvesta: not delivered, said"

# Silent and hanging up: the document went whole, but no answer came.
for mode in --never-answer --hang-up; do
  start_sim "$mode"
  probe_click FFBAPPLAYCLOSE
  probe_answer_box 'Korvesta hat den Empfang nicht bestätigt\. Bitte prüfen Sie in Korvesta, ob die Bestellzeilen angekommen sind, bevor Sie erneut übernehmen\. Das Fenster bleibt offen\.' ok 30
  still_open
  stop_sim
  echo "Korvesta $mode: not confirmed, said"
done
probe_expect_documents "$record" 3

# Answering again: "Übernehmen und Fertig!" delivers and closes.
start_sim
probe_click FFBAPPLAYCLOSE
probe_wait_tool_exit
probe_expect_documents "$record" 4
echo "delivered and closed"
