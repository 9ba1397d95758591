# Sourced by the scripts that drive the real Pairscope.exe under Wine from outside (the
# end-to-end, soak and package tests): starting the program, driving it with
# pairscope_driver and waiting on what it, or the camera library's trace, shows. Sources
# scripts/wine-env.sh. The sourcing script sets
#   SOURCE_DIR   the checkout
#   DRIVER       pairscope_driver.exe
#   WAIT         the seconds each wait may take (already multiplied by
#                PAIRSCOPE_TIME_SCALE): a guard against a hang, never a speed check
# and, for the trace's helpers, `trace` (the library's trace file of the case at hand),
# and for wait_panes, `work` (a scratch folder) and PYTHON3.
#   driver WORD...              the driver's commands; its output, without Windows line
#                               ends, on stdout
#   start_app FOLDER PROGRAM [NAME=VALUE...]
#                               starts PROGRAM from FOLDER with those variables set,
#                               watched (Wine's first heap report ends it), its output
#                               in FOLDER/app.log; its process in app_pid
#   wait_app_exit               waits for that process to end
#   end_app [SIGNAL]            ends it, by its id, if it still runs
#   count REGEX                 the trace's lines matching REGEX (0 before the file exists)
#   wait_trace REGEX [N]        until the trace holds N (default 1) such lines
#   wait_file FILE              until FILE exists
#   wait_panes VIEW             until both panes pass tests/e2e/check_pane.py in VIEW
#                               (depth or camera); the last captures are left in
#                               BUILD_DIR, when set, if they never do
#   heap_reported LOG           prints Wine's heap reports in LOG, answers 0 if any

# shellcheck source=scripts/wine-env.sh
. "$SOURCE_DIR/scripts/wine-env.sh"

app_pid=""

driver() { pairscope_run_driver "$DRIVER" "$@"; }

start_app() {
  local folder=$1 program=$2
  shift 2
  (cd "$folder" && { [ $# -eq 0 ] || export "$@"; } &&
    pairscope_wine_heap_watched "$program" >"$folder/app.log" 2>&1) &
  app_pid=$!
}

wait_app_exit() {
  pairscope_wait_ended "$app_pid" "$WAIT" || return 1
  app_pid=""
}

end_app() {
  [ -z "$app_pid" ] || pairscope_end_started "$app_pid" "${1:-TERM}"
  app_pid=""
}

count() {
  local n
  n=$(grep -cE "$1" "$trace" 2>/dev/null)
  echo "${n:-0}"
}

wait_trace() {
  local deadline=$((SECONDS + WAIT))
  until [ "$(count "$1")" -ge "${2:-1}" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

wait_file() {
  local deadline=$((SECONDS + WAIT))
  until [ -e "$1" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

wait_panes() {
  local view=$1 deadline=$((SECONDS + WAIT)) out1="no capture" out2="no capture"
  local check=("$PYTHON3" "$SOURCE_DIR/tests/e2e/check_pane.py")
  while :; do
    if driver pane IDC_CAMERA1 "$work/p1.ppm" pane IDC_CAMERA2 "$work/p2.ppm" >/dev/null; then
      out1=$("${check[@]}" "$work/p1.ppm" "$view" 0)
      out2=$("${check[@]}" "$work/p2.ppm" "$view" 1)
      [ "$out1" = ok ] && [ "$out2" = ok ] && return 0
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "$out1" >&2
      echo "$out2" >&2
      # The last captures, to look at, in the build folder.
      [ -z "${BUILD_DIR:-}" ] || cp "$work/p1.ppm" "$work/p2.ppm" "$BUILD_DIR/" 2>/dev/null
      return 1
    fi
    sleep 0.3
  done
}

heap_reported() { pairscope_heap_reports "$1"; }
