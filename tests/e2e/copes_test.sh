#!/usr/bin/env bash
# End-to-end test of the real Pairscope.exe under Wine with test camera libraries that a
# plain program, which calls the entry points through plain function pointers and
# sleeps between frames, fails with. Each case checks what the user sees, then Exit: the
# last calls are QUELT_StopCam of each streaming camera and ExitQueltCam, the window
# goes and the process ends.
#
#   copes_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                 CAMLIB_DIR
#
# The cases (one row each in the table at the end):
#   callee-pops   (32-bit) every entry pops its own arguments (__stdcall under plain
#                 names): both cameras stream, their pictures in the panes.
#   fetch-window  the library makes a window on the fetching thread and sends it a
#                 message on every frame, which it needs handled before a frame is new:
#                 both cameras stream.
#   delay-absent  InitQueltCam calls into a delay-loaded DLL that is missing: Start shows
#                 "Error Initilizing Camera!"; once the DLL is copied in beside the
#                 library, the next Start streams, without a restart.
#
# Runs in bash, in the Wine environment that ctest's fixture "wine" started for the
# build. Every bound grows with PAIRSCOPE_TIME_SCALE.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-copes.XXXXXX")
END_SIGNAL=KILL
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
CAMLIB_DIR=$1

# Starts the program in a fresh folder with the variant $1 as its camera library.
start_app() { start_with_library "$CAMLIB_DIR/$1/quelt_CAM.dll"; }

# Until pane $1 (IDC_CAMERA1 or IDC_CAMERA2) shows device $2's camera picture.
wait_picture() {
  local deadline=$((SECONDS + WAIT)) out="no capture"
  until driver pane "$1" "$dir/pane.ppm" >/dev/null &&
        out=$("$PYTHON3" "$SOURCE_DIR/tests/e2e/check_testcam_pane.py" "$dir/pane.ppm" "$2") && [ "$out" = ok ]; do
    [ $SECONDS -ge $deadline ] && { fail_case "$1 does not show camera $(($2 + 1))'s picture: $out"; return 1; }
    sleep 0.3
  done
}

# Both cameras with their camera pictures (Depth Map off): Start, then both panes.
stream_both() {
  driver click IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 0 click IDC_DEPTHMAP2 wait-check IDC_DEPTHMAP2 0 \
         click IDC_START1 click IDC_START2 >/dev/null || { fail_case "could not start both cameras"; return 1; }
  [ "$(driver msgboxes)" = "msgboxes 0" ] || { fail_case "a box showed: $(driver msgbox 1)"; return 1; }
  wait_picture IDC_CAMERA1 0 && wait_picture IDC_CAMERA2 1
}

# Exit: the window goes, the process ends with its usual code, and the library's last
# calls were $1 ('|'-separated), ExitQueltCam last of all.
exit_in_order() {
  local out tail_calls
  out=$(driver close wait-gone $WAIT wait-exit $WAIT) || { fail_case "Exit: $out"; return; }
  case "$out" in
    *"exited code=0"*) ;;
    *) fail_case "the process ended with another code than its usual end's: $out"; return ;;
  esac
  pairscope_wait_ended "$app_pid" "$WAIT" || { fail_case "the process did not end"; return; }
  app_pid=""
  tail_calls=$(calls_at_end "$1")
  [ "$tail_calls" = "$1" ] || fail_case "the last calls were $tail_calls, not $1"
}

case_streams() {
  start_app "$1"
  [ $case_failed -eq 0 ] && stream_both && exit_in_order "QUELT_StopCam 0|QUELT_StopCam 1|ExitQueltCam|"
}

case_delay_absent() {
  start_app delay_absent
  local out expected
  out=$(driver click IDC_START1 msgbox $WAIT msgbox-ok) || { fail_case "Start: $out"; return; }
  expected='clicked IDC_START1
msgbox caption="Pairscope" text="Error Initilizing Camera!"
msgbox-ok'
  [ "$out" = "$expected" ] || { fail_case "Start without the DLL: $out"; return; }
  [ "$(count_trace '^# delayed DLL answered')" -eq 0 ] || { fail_case "the delayed DLL answered"; return; }
  cp "$CAMLIB_DIR/helpers/testcam_delayed.dll" "$dir/"
  driver click IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 0 click IDC_START1 >/dev/null ||
    { fail_case "could not click Start again"; return; }
  [ "$(driver msgboxes)" = "msgboxes 0" ] || { fail_case "a box showed: $(driver msgbox 1)"; return; }
  wait_trace '^# delayed DLL answered' 1 || { fail_case "the second Start did not load the DLL"; return; }
  wait_picture IDC_CAMERA1 0 && exit_in_order "QUELT_StopCam 0|ExitQueltCam|"
}

# name           run
cases=()
[ "$BUILD_KIND" = win32 ] && cases+=("callee-pops   case_streams callee_pops")
cases+=(
  "fetch-window  case_streams fetch_window"
  "delay-absent  case_delay_absent"
)
run_cases "${cases[@]}"

if [ $failures -ne 0 ]; then
  echo "copes: $failures case(s) failed" >&2
  exit 1
fi
echo "copes: all passed"
