# Helpers for the real-window scripts: read the file that pdf_drop writes
# with KV_WINDOW_PROBE (app/UWindowProbe.h) and click controls with xdotool.
# Needs $probe set to that file.

probe_value() { { sed -n "s/^$1 //p" "$probe" 2>/dev/null || true; } | head -n 1; }

# Waits up to 10 s until NAME's value matches the extended regular expression
# (whole value); prints it.
probe_wait_value() {
  local name=$1 pattern=$2 value=""
  for _ in $(seq 1 100); do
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
  for _ in $(seq 1 100); do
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

# Runs the calling script again inside its own Xvfb, once; call it with the
# script's arguments before anything else. SCREEN is WIDTHxHEIGHT.
probe_under_xvfb() {
  local screen=$1
  shift
  [ -n "${KV_INSIDE_XVFB:-}" ] && return 0
  command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
  export KV_INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$@"
}

# A private work folder $work, removed at exit together with the processes
# listed in $pids; the tool's folders and the probe file $probe are inside it.
probe_work_folder() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  mkdir -m 700 "$work/tmp"
  export XDG_RUNTIME_DIR="$work/tmp" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb
  export KV_COMMON_DOCUMENTS="$work/docs"
  probe="$work/probe.txt"
}
