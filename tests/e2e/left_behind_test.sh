#!/usr/bin/env bash
# End-to-end test of a close that leaves a display worker behind: the real Pairscope.exe
# under Wine with the recording test camera library made to block for good, driven from
# outside by pairscope_driver, as a user runs it.
#
#   left_behind_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                       COMPLETE_DLL BLOCK_DETACH_DLL
#
# Each case starts camera 1, lets the library block its worker for good, and clicks
# Exit. The teardown leaves the worker behind once its call (or its thread's start or
# end) has lasted the call bound; then the window must be
# gone (destroyed, not only hidden) within that budget and a margin, the process must
# have ended a few seconds later, and the library's trace must show no call after the
# worker blocked (no StopCam, no ExitQueltCam into a library a thread is still inside).
#   thread end    the worker's thread blocks in its DLL_THREAD_DETACH notification,
#                 under the loader lock, once it has left its loop at the close
#   thread start  the worker's thread blocks in its DLL_THREAD_ATTACH notification,
#                 under the loader lock, before it runs any of the program's code
#   fetch         the worker blocks inside QUELT_GetImage
#
# Runs in bash, in the Wine environment that ctest's fixture "wine" started for the
# build. Every bound grows with PAIRSCOPE_TIME_SCALE; nothing sleeps as a check.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-left-behind.XXXXXX")
END_SIGNAL=KILL
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
COMPLETE_DLL=$1
BLOCK_DETACH_DLL=$2
GONE_MARGIN=$((3 * SCALE))   # room for a loaded or emulated machine
EXIT_MARGIN=$((5 * SCALE))   # "a few seconds more" for the process to end

# run_case NAME DLL WHEN ENV...: WHEN is "before-exit" when the library blocks before the
# close (thread start, fetch), "at-exit" when the close makes it block (thread end).
run_case() {
  local dll=$2 when=$3
  echo "=== $1"
  new_case "$1" "$dll" || { fail_case "cannot set up the case"; return; }
  shift 3
  local mark="$dir/blocked"
  launch_app "$dir" ./Pairscope.exe "$@" "TESTCAM_TRACE=$(pairscope_winpath "$trace")" \
    "TESTCAM_HANG_MARK=$(pairscope_winpath "$mark")"

  driver wait-window $WAIT >/dev/null || { fail_case "the dialog did not open"; return; }
  driver click IDC_START1 >/dev/null || { fail_case "could not click Start"; return; }
  if [ "$when" = before-exit ]; then
    wait_file "$mark" || { fail_case "the library never blocked"; return; }
  else
    # The worker is in its loop: it has fetched two frames.
    wait_trace '^QUELT_GetImage ' 4 || { fail_case "camera 1 brought no frames"; return; }
  fi

  local out
  out=$(driver close wait-gone $((CALL_BOUND + GONE_MARGIN)) wait-exit $EXIT_MARGIN)
  local status=$?
  case "$out" in
    *"timeout wait-gone"*)
      fail_case "the window still exists $((CALL_BOUND + GONE_MARGIN)) s after Exit"
      return
      ;;
    *"timeout wait-exit"*)
      fail_case "the window is gone, but the process still runs $EXIT_MARGIN s later"
      return
      ;;
  esac
  [ $status -eq 0 ] || { fail_case "driver: $out"; return; }
  case "$out" in
    *"exited code=0"*) ;;
    *) fail_case "the process ended with another code than its usual end's: $out"; return ;;
  esac
  if [ "$when" = at-exit ]; then
    [ -e "$mark" ] || { fail_case "the worker's thread end never blocked"; return; }
  fi
  # Bash's own view: the Wine process it started has ended too.
  pairscope_wait_ended "$app_pid" "$EXIT_MARGIN" || { fail_case "the Wine process did not end"; return; }
  app_pid=""

  local after
  after=$(sed -n '/^# blocked for good/,$p' "$trace" | tail -n +2)
  [ -z "$after" ] || { fail_case "calls after the worker blocked: $(echo "$after" | head -n 3 | tr '\n' '|')"; return; }
  heap_checked "$dir/app.log" || return
  echo "$case_name: window gone, process ended, no call after the block: ok"
}

run_case thread-end "$BLOCK_DETACH_DLL" at-exit TESTCAM_HANG_THREAD_DETACH=1
run_case thread-start "$COMPLETE_DLL" before-exit TESTCAM_HANG_THREAD_ATTACH=1
run_case fetch "$COMPLETE_DLL" before-exit TESTCAM_HANG_GETIMAGE_AFTER=4

if [ $failures -ne 0 ]; then
  echo "left-behind: $failures case(s) failed" >&2
  exit 1
fi
echo "left-behind: all passed"
