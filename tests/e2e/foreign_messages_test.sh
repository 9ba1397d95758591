#!/usr/bin/env bash
# End-to-end test of what a stray program on the desktop can do to the running dialog:
# the real Pairscope.exe under Wine with the recording test camera library, and
# pairscope_driver as that other program.
#
#   foreign_messages_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                            COMPLETE_DLL
#
#   idle   camera 1 streams; the driver sends and posts WM_DESTROY and WM_NCDESTROY to
#          the dialog and writes DWLP_USER and the window property "Pairscope.DialogProc".
#          After each the dialog's handlers still run (a posted click on Depth Map 1,
#          queued behind it, changes its check), and nothing is torn down.
#   wait   camera 1's worker is held inside a fetch for good and the camera stopped; each
#          Start then waits for that worker (dispatching the dialog's messages) and is
#          refused with its box. A WM_DESTROY or WM_NCDESTROY lands in that wait: posted
#          behind the click, or sent once a click queued behind it has been handled.
# Both then still work: camera 2 starts in the idle case, and in both Exit removes the
# window and ends the process with its usual code, the library was told to end once (or,
# with the worker held, not at all), and Wine reported no heap damage.
#
# Runs in bash, in the Wine environment that ctest's fixture "wine" started for the
# build. Every bound grows with PAIRSCOPE_TIME_SCALE; nothing sleeps as a check.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-foreign.XXXXXX")
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
COMPLETE_DLL=$1
EXIT_MARGIN=$((5 * SCALE))

# start_app NAME ENV...: the program in its own folder with the library beside it.
start_app() {
  end_app
  echo "=== $1"
  new_case "$1" "$COMPLETE_DLL" || return 1
  shift
  launch_app "$dir" ./Pairscope.exe "$@" "TESTCAM_TRACE=$(pairscope_winpath "$trace")" \
    "TESTCAM_HANG_MARK=$(pairscope_winpath "$dir/held")"
  driver wait-window $WAIT >/dev/null
}

# Exit, then the window must go and the process end with its usual code, with no heap
# report; $1 is how many times the library must have been told to end by then.
exit_app() {
  local out
  out=$(driver close wait-gone $((CALL_BOUND + WAIT)) wait-exit $EXIT_MARGIN)
  case "$out" in
    *"exited code=0"*) ;;
    *) fail_case "Exit did not end the process as usual: $out"; return 1 ;;
  esac
  pairscope_wait_ended "$app_pid" "$EXIT_MARGIN" || { fail_case "the Wine process did not end"; return 1; }
  app_pid=""
  [ "$(count_trace '^ExitQueltCam')" -eq "$1" ] || { fail_case "ExitQueltCam $(count_trace '^ExitQueltCam') times, not $1"; return 1; }
  heap_checked "$dir/app.log"
}

# Every driver run starts a Windows process, which costs seconds in the emulated
# machine: each case's steps go in as few runs as their order allows.

# The six foreign actions, each followed by a click on Depth Map 1 queued behind it:
# once its check has turned (it opens checked), the action has been dealt with and the
# dialog's handlers still run.
run_idle() {
  start_app idle || { fail_case "the dialog did not open"; return; }
  driver click IDC_START1 >/dev/null && wait_trace '^QUELT_GetImage ' 2 ||
    { fail_case "camera 1 brought no frames"; return; }
  local actions=(send-destroy send-ncdestroy post-destroy post-ncdestroy user-data property)
  local steps=() action state=1 out
  for action in "${actions[@]}"; do
    state=$((1 - state))
    steps+=(foreign "$action" click IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 $state $WAIT)
  done
  out=$(driver "${steps[@]}")
  [ $? -eq 0 ] || { fail_case "the dialog stopped answering: $(echo "$out" | tail -n 2 | tr '\n' '|')"; return; }
  echo "$out" | grep '^foreign'
  for action in "${actions[@]}"; do
    # The write or the message took: no case is a no-op.
    [[ "$out" == *"foreign $action done=1"* ]] || { fail_case "$action did not take: $out"; return; }
  done
  [ "$(count_trace '^(ExitQueltCam|QUELT_StopCam)')" -eq 0 ] || { fail_case "a foreign action tore the cameras down"; return; }
  driver click IDC_START2 >/dev/null && wait_trace '^QUELT_StartCam 1' 1 ||
    { fail_case "camera 2 did not start after the foreign messages"; return; }
  exit_app 1 || return
  echo "idle: the dialog kept working, Exit ended it: ok"
}

# Camera 1 stopped with its worker held in the library: each Start waits for it and is
# refused with its box, and a destroy message lands in that wait. One driver run per
# message: a click posted right after the box's OK would reach the dialog before the box
# has gone.
run_wait() {
  start_app wait TESTCAM_HANG_GETIMAGE_AFTER=4 || { fail_case "the dialog did not open"; return; }
  driver click IDC_START1 >/dev/null && wait_file "$dir/held" || { fail_case "the library never held"; return; }
  local first=(click IDC_START1) message how state=1 out  # stop; its worker stays inside the fetch
  for message in destroy ncdestroy; do
    for how in post send; do
      if [ $how = post ]; then
        # Queued behind the click, so it comes out of the queue inside the wait.
        out=$(driver "${first[@]}" click IDC_START1 foreign "post-$message" msgbox $WAIT msgbox-ok)
      else
        # Sent once a click queued behind the Start's has been handled, so inside the
        # wait unless the held call has lasted the call bound by then (the later Starts:
        # a call known to hang is refused at once).
        state=$((1 - state))
        out=$(driver click IDC_START1 click IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 $state $WAIT \
          foreign "send-$message" msgbox $WAIT msgbox-ok)
      fi
      [ $? -eq 0 ] || { fail_case "$how-$message during Start's wait: $out"; return; }
      first=()
      echo "$out" | grep '^foreign'
      [[ "$out" == *"foreign $how-$message done=1"* ]] || { fail_case "$how-$message did not take: $out"; return; }
      [[ "$out" == *"not responding"* ]] || { fail_case "the Start did not end with its refusal: $out"; return; }
    done
  done
  [ "$(count_trace '^ExitQueltCam')" -eq 0 ] || { fail_case "a foreign message tore the library down"; return; }
  exit_app 0 || return
  echo "wait: each Start ended with its refusal, Exit ended the program: ok"
}

run_idle
run_wait

if [ $failures -ne 0 ]; then
  echo "foreign-messages: $failures case(s) failed" >&2
  exit 1
fi
echo "foreign-messages: all passed"
