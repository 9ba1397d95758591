# shellcheck shell=bash
# What the scripts that drive the real Pairscope.exe under Wine from outside share (the
# end-to-end, soak and package tests): their first arguments, the bounds of their waits,
# starting the program, driving it with pairscope_driver, waiting on what it or the
# camera library's trace shows, and reporting a failed case.
#
# Every such script takes first the six arguments that pairscope_add_e2e
# (cmake/PairscopeTesting.cmake) passes:
#   PAIRSCOPE_EXE DRIVER SOURCE_DIR BUILD_DIR BUILD_KIND PYTHON3
# (the program, pairscope_driver.exe, the checkout, the build, win32 or win64, the
# Python of the pane checks), then its own. It sources this file with no arguments, as
#   . "$3/tests/e2e/drive.sh" && shift 6
# so that this file reads those six, after setting
#   work         the script's scratch folder, removed on exit
# and, to join another Wine environment than BUILD_DIR/wine-session, DRIVE_SESSION.
# This file works out, once for every script:
#   SCALE        PAIRSCOPE_TIME_SCALE, 1 when unset
#   WAIT         the seconds each step may take, multiplied by SCALE: a guard against a
#                hang, never a speed check
#   CALL_BOUND   the seconds the program gives one camera library call before it leaves
#                the call behind (kLibraryCallBoundMs in src/control/camera_commands.h,
#                read from there as the package check reads it; not scaled: it is the
#                program's own)
# A case sets case_name, dir (its folder) and trace (the test library's trace file),
# or new_case does; the program's process is in app_pid. On exit the program is ended
# and work removed.
#   new_case NAME [DLL]         a fresh case folder, dir, with Pairscope.exe in it (and
#                               DLL as quelt_CAM.dll); sets case_name, dir and trace
#   driver WORD...              the driver's commands; its output, without Windows line
#                               ends, on stdout
#   launch_app FOLDER PROGRAM [NAME=VALUE...]
#                               starts PROGRAM from FOLDER with those variables set,
#                               watched (Wine's first heap report ends it), its output
#                               in FOLDER/app.log; its process in app_pid
#   wait_app_exit               waits for that process to end
#   end_app                     ends it, by its id, if it still runs (signal END_SIGNAL,
#                               TERM unless set: the heap watcher passes it on)
#   fail_case WORDS...          reports the case as failed, with its last calls (but
#                               those matching QUIET_CALLS, the polls unless set) and
#                               the program's output, and with END_FAILED_CASE set ends
#                               its program; failures counts them
#   count_trace REGEX           the trace's lines matching REGEX (0 before it exists)
#   wait_trace REGEX [N]        until the trace holds N (default 1) such lines
#   wait_file FILE              until FILE exists
#   wait_panes VIEW             until both panes pass tests/e2e/check_pane.py in VIEW
#                               (depth or camera); the last captures are left in
#                               BUILD_DIR if they never do
#   heap_reported LOG           prints Wine's heap reports in LOG, answers 0 if any
#   heap_checked LOG            fails the case (answering 1) if LOG holds a heap report
#   start_with_library DLL [NAME=VALUE...]
#                               starts PAIRSCOPE_EXE from the case's folder with DLL
#                               beside it as quelt_CAM.dll, the library's trace in the
#                               case's trace file and those variables set, and waits
#                               for the dialog
#   calls_at_end PATTERN        the library's last calls but the polls and fetches, as
#                               many as PATTERN ('|'-separated, '|' after each) holds,
#                               in its form
#   run_cases ROW...            runs each row "NAME FUNCTION [ARG...]" as one case:
#                               sets case_name, dir and trace, calls FUNCTION ARG...,
#                               ends the case's program, and says "NAME: ok" if it
#                               passed

PAIRSCOPE_EXE=$1 DRIVER=$2 SOURCE_DIR=$3 BUILD_DIR=$4 BUILD_KIND=$5 PYTHON3=$6

SCALE=${PAIRSCOPE_TIME_SCALE:-1}
step_ceiling=90   # seconds: generous, the machine may be busy or emulated
WAIT=$((step_ceiling * SCALE))
CALL_BOUND=$(sed -n 's/^.*constexpr uint32_t kLibraryCallBoundMs = \([0-9]*\)000;.*$/\1/p' \
  "$SOURCE_DIR/src/control/camera_commands.h")
[ -n "$CALL_BOUND" ] || {
  echo "FAIL: src/control/camera_commands.h states no kLibraryCallBoundMs in whole seconds" >&2
  exit 1
}

app_pid=""
failures=0
case_failed=0

# A process left running after a failed case would hold the Wine session and answer the
# next case's driver: end it, and only it.
end_app() {
  # shellcheck disable=SC2086
  [ -z "$app_pid" ] || pairscope_end_started "$app_pid" ${END_SIGNAL:-}
  app_pid=""
}
cleanup() {
  end_app
  rm -rf "$work"
}
trap cleanup EXIT

fail_case() {
  echo "FAIL ($case_name): $*" >&2
  if [ -f "$trace" ]; then
    echo "--- the library's last calls other than ${QUIET_CALLS_ARE:-polls}:" >&2
    grep -vE "${QUIET_CALLS:-^QUELT_IsNewFrame}" "$trace" | tail -n 10 >&2
  fi
  [ -s "$dir/app.log" ] && { echo "--- the program's output:" >&2; tail -n 10 "$dir/app.log" >&2; }
  [ -z "${END_FAILED_CASE:-}" ] || end_app
  failures=$((failures + 1))
  case_failed=1
}

# shellcheck source=scripts/wine-env.sh
. "$SOURCE_DIR/scripts/wine-env.sh"
pairscope_wine_session_join "${DRIVE_SESSION:-$BUILD_DIR/wine-session}" "$BUILD_KIND" || {
  echo "FAIL: no Wine environment for $BUILD_KIND" >&2
  exit 1
}

driver() { pairscope_run_driver "$DRIVER" "$@"; }

new_case() {
  case_name=$1
  dir="$work/$case_name"
  trace="$dir/trace.txt"
  mkdir -p "$dir" && cp "$PAIRSCOPE_EXE" "$dir/Pairscope.exe" || return 1
  [ -z "${2:-}" ] || cp "$2" "$dir/quelt_CAM.dll"
}

launch_app() {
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

count_trace() {
  local n
  n=$(grep -cE "$1" "$trace" 2>/dev/null)
  echo "${n:-0}"
}

wait_trace() {
  local deadline=$((SECONDS + WAIT))
  until [ "$(count_trace "$1")" -ge "${2:-1}" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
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
      cp "$work/p1.ppm" "$work/p2.ppm" "$BUILD_DIR/" 2>/dev/null
      return 1
    fi
    sleep 0.3
  done
}

heap_reported() { pairscope_heap_reports "$1"; }

heap_checked() {
  local reports
  reports=$(heap_reported "$1") || return 0
  fail_case "Wine reported heap damage: $(echo "$reports" | head -n 3)"
  return 1
}

run_cases() {
  local row run
  for row in "$@"; do
    read -r case_name run <<<"$row"
    echo "=== $case_name"
    case_failed=0
    dir="$work/$case_name"
    trace="$dir/trace.txt"
    # shellcheck disable=SC2086
    $run
    end_app
    [ $case_failed -eq 0 ] && echo "$case_name: ok"
  done
}

start_with_library() {
  local dll=$1
  shift
  new_case "$case_name" "$dll" || { fail_case "cannot set up the case"; return; }
  launch_app "$dir" ./Pairscope.exe "$@" "TESTCAM_TRACE=$(pairscope_winpath "$trace")"
  driver wait-window "$WAIT" >/dev/null || fail_case "the dialog did not open"
}

calls_at_end() {
  grep -vE '^(QUELT_IsNewFrame|QUELT_SwitchDevice|QUELT_GetImage) ' "$trace" |
    grep -v '^#' | tail -n "$(echo "$1" | tr -cd '|' | wc -c)" | sed 's/ tid=.*//' | tr '\n' '|'
}
