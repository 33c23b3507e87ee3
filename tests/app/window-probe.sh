# Helpers for the real-window scripts: read the file that pdf_drop writes
# with KV_WINDOW_PROBE (app/UWindowProbe.h) and click controls with xdotool.
# Needs $probe set to that file.

probe_value() { { sed -n "s/^$1 //p" "$probe" 2>/dev/null || true; } | head -n 1; }

# Waits up to 10 s (or SECONDS) until NAME's value matches the extended
# regular expression (whole value); prints it.
# Usage: probe_wait_value NAME PATTERN [SECONDS]
probe_wait_value() {
  local name=$1 pattern=$2 value=""
  for _ in $(seq 1 $((${3:-10} * 10))); do
    value=$(probe_value "$name")
    if [ -n "$value" ] && grep -qxE -- "$pattern" <<<"$value"; then
      echo "$value"
      return 0
    fi
    sleep 0.1
  done
  echo "probe: $name is \"$value\", expected /$pattern/" >&2
  return 1
}

probe_wait_absent() {
  for _ in $(seq 1 $((${2:-10} * 10))); do
    [ -z "$(probe_value "$1")" ] && return 0
    sleep 0.1
  done
  echo "probe: $1 still there" >&2
  return 1
}

# A real click in the middle of the control (or link).
probe_click() {
  local x y w h
  read -r x y w h <<<"$(probe_wait_value "$1" '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+')"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.2
}

# Clicks the strip's link until the panel shows: input is dropped while the
# load runs, and the link moves down when a line comes above it (Korvesta's
# answer, say) while the pointer is on its way.
probe_open_panel() {
  local _try
  for _try in 1 2 3 4 5; do
    probe_click HTMLabel6.anchor
    probe_wait_value FMCONTENT '[0-9-]+ [0-9-]+ [0-9]+ [0-9]+' 2 >/dev/null 2>&1 && return 0
  done
  echo "probe: the panel does not open" >&2
  return 1
}

# "X Y W H" -> "CX CY", the middle of the rectangle.
centre() {
  local x y w h
  read -r x y w h <<<"$1"
  echo "$((x + w / 2)) $((y + h / 2))"
}

# Presses on entry N, moves in small steps to (X, Y) and releases there.
drag_entry_to() {
  local n=$1 x=$2 y=$3 sx sy i
  read -r sx sy <<<"$(centre "$(probe_value "FMCONTENT.item$n")")"
  xdotool mousemove "$sx" "$sy"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.1
  for i in $(seq 1 20); do
    xdotool mousemove $((sx + (x - sx) * i / 20)) $((sy + (y - sy) * i / 20))
    sleep 0.05
  done
  sleep 0.3
  xdotool mousemove $((x + 2)) $((y + 2))
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
}

# Runs the calling script again inside its own Xvfb, once; call it with the
# script's arguments before anything else. SCREEN is WIDTHxHEIGHT. Inside,
# openbox manages the windows as on a desktop (frames, placement, focus),
# unless --no-wm comes first; its process id is in $wm_pid.
probe_under_xvfb() {
  local wm=openbox
  if [ "$1" == "--no-wm" ]; then
    wm=""
    shift
  fi
  local screen=$1
  shift
  if [ -z "${KV_INSIDE_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
    export KV_INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$@"
  fi
  wm_pid=""
  [ -n "$wm" ] || return 0
  command -v openbox >/dev/null || { echo "openbox missing"; exit 1; }
  local ready
  ready=$(mktemp -u /tmp/kvwm.XXXXXX)
  openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    [ -e "$ready" ] && break
    sleep 0.1
  done
  [ -e "$ready" ] || { echo "openbox did not start"; exit 1; }
  rm -f "$ready"
}

# Saves a PNG of the screen, taken by the running tool (the probe), as FILE.
probe_screenshot() {
  rm -f "$1"
  echo "$1" >"$probe.grab"
  for _ in $(seq 1 100); do
    [ -s "$1" ] && [ ! -e "$probe.grab" ] && return 0
    sleep 0.1
  done
  echo "probe: no screenshot $1" >&2
  return 1
}

# A private work folder $work, removed at exit together with the processes
# listed in $pids; the tool's folders and the probe file $probe are inside it.
probe_work_folder() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  pids=(${wm_pid:-})
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  mkdir -m 700 "$work/tmp"
  export XDG_RUNTIME_DIR="$work/tmp" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
  export KV_COMMON_DOCUMENTS="$work/docs"
  probe="$work/probe.txt"
}

# Waits up to 20 s (or SECONDS) until korvesta-sim serves the pipe NAME: its
# socket is there and the service file that clients read names it (written
# once the socket listens). Fails at once when the process $sim_pid ended.
# Usage: wait_for_pipe NAME [SECONDS]
wait_for_pipe() {
  local name=$1 bound=${2:-20}
  local folder="${XDG_RUNTIME_DIR:?wait_for_pipe: XDG_RUNTIME_DIR is not set}/KVTempDir"
  for _ in $(seq 1 $((bound * 10))); do
    if [ -S "$folder/pipe/$name" ] &&
      [ "$(head -n 1 "$folder/KVR-EXCHANGELOCALSERVICE.TXT" 2>/dev/null | tr -d '\r')" == "$name" ]; then
      return 0
    fi
    if [ -n "${sim_pid:-}" ] && ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "korvesta-sim ended before it served its pipe $name" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "korvesta-sim does not serve its pipe $folder/pipe/$name after $bound s" >&2
  return 1
}

# Starts korvesta-sim (the program, then its options) in the background, its
# process id in $sim_pid, and waits until it serves its pipe.
probe_start_sim() {
  local sim=$1 name=KorvestaExchange previous="" arg
  shift
  for arg in "$@"; do
    [ "$previous" == "--service-name" ] && name=$arg
    previous=$arg
  done
  "$sim" "$@" &
  sim_pid=$!
  pids+=("$sim_pid")
  wait_for_pipe "$name"
}

# The import documents (OUTDATA 11) korvesta-sim recorded in FILE must be N.
# Usage: probe_expect_documents FILE N
probe_expect_documents() {
  local n=0
  [ -f "$1" ] && n=$(grep -c '"index":11' "$1" || true)
  [ "$n" -eq "$2" ] || { echo "expected $2 documents, got $n:"; cat "$1" 2>/dev/null; exit 1; }
}

# Waits for a message box whose text matches PATTERN and presses its BUTTON
# (ok, yes, no, cancel). Usage: probe_answer_box PATTERN BUTTON [SECONDS]
probe_answer_box() {
  local _try
  probe_wait_value box.text "$1" "${3:-10}" >/dev/null
  # On a loaded machine the window manager may still be placing the box when
  # its button's place is read: a click that missed is made again where the
  # button is now.
  for _try in 1 2 3; do
    probe_click "box.$2"
    # Gone, or the next box in its place.
    for _ in $(seq 1 40); do
      grep -qxE -- "$1" <<<"$(probe_value box.text)" || return 0
      sleep 0.1
    done
  done
  echo "probe: the box \"$1\" is still there" >&2
  return 1
}

# Starts pdf_drop on the PDF as Korvesta does, with the probe, and waits until
# the text is shown and the load is over (pages show while it runs, and input
# is dropped until it ends). Sets tool_pid.
probe_start_tool() {
  local pdf_drop=$1 sample=$2
  rm -f "$probe"
  KV_WINDOW_PROBE="$probe" "$pdf_drop" 2 x x "$sample" x x x 0 &
  tool_pid=$!
  pids+=("$tool_pid")
  probe_wait_value RV.paragraphs '[1-9][0-9]*' >/dev/null
  probe_wait_value loading 0 >/dev/null
}

# Empties the panel's three columns with real keys: while a form has no
# assignment, the tokens of the table in its page text stand in them.
probe_clear_columns() {
  local column
  for column in FMSTOCK FMTEXT FMPRICE; do
    probe_click "$column"
    xdotool key ctrl+a Delete
    probe_wait_absent "$column.text"
  done
}

# Waits up to 10 s for pdf_drop to end; fails when the window stays open.
probe_wait_tool_exit() {
  for _ in $(seq 1 100); do
    kill -0 "$tool_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "the window is still open"
  return 1
}

# Stores the assignment JSON for the layout of the PDF below the data folder,
# as "Anwenden" would. Usage: probe_store_assignment PDFKONV SAMPLE DATA JSON
# The sample form's five rows, which make its printed total.
sample_assignment='{"Stock":"Menge1\r\nMenge2\r\nMenge3\r\nMenge4\r\nMenge5","Text":"Artikel1\r\nArtikel2\r\nArtikel3\r\nArtikel4\r\nArtikel5","Price":"Preis1\r\nPreis2\r\nPreis3\r\nPreis4\r\nPreis5"}'

probe_store_assignment() {
  local pdfkonv=$1 sample=$2 data=$3 json=$4 key
  key=$("$pdfkonv" key "$sample" | tail -n 1)
  mkdir -p "${data}TPDFParser.File.Setup/FormFieldSetup"
  printf '%s' "$json" >"${data}TPDFParser.File.Setup/FormFieldSetup/$key"
}
