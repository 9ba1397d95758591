#!/usr/bin/env bash
# End-to-end test: the real Pairscope.exe under Wine with the simulated camera library,
# driven from outside by pairscope_driver, checked by what the panes show and by the
# calls the library traced.
#
#   e2e_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#               QUELT_CAM_DLL TEST_CAMLIB_DLL
#
# The first six as every script on tests/e2e/drive.sh takes them; then the simulator and
# the recording test library.
#
# Runs in bash (not through Wine), in the Wine environment that ctest's fixture "wine"
# started for the build (scripts/wine-session). Every wait polls with a generous bound
# on the clock, multiplied by PAIRSCOPE_TIME_SCALE; nothing sleeps as a check.
#
# Case 1, with the library beside the program: both cameras stream; each pane shows its
# own device's depth view (gray, mirrored left to right, scene top at the top, marker
# top-right, filling the pane); with Depth Map off the coloured camera picture, mirrored
# left to right only; QVGA and back on a streaming camera; stop and restart; Exit ends
# the process after StopCam(0), StopCam(1), ExitQueltCam and no fetch after that.
# Case 2, without the library: one "Load DLL Error!" box captioned "Pairscope", then the
# dialog opens and closes.
# Case 3, with the recording test library made to stop answering inside QUELT_GetImage:
# Stop and Start of the hung camera are refused with a message box and leave the dialog
# answering, and Exit still ends the process.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-e2e.XXXXXX")
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
SIM_DLL=$1
TEST_CAMLIB_DLL=$2
CHECK="$PYTHON3 $SOURCE_DIR/tests/e2e/check_pane.py"

# Each step depends on the one before: the first that fails reports the case (its last
# calls, the program's output) and ends the test.
fail() {
  fail_case "$@"
  exit 1
}

# Wine's heap checking (on for the whole ctest run) found damage in the program: that
# fails the case whatever else it showed.
check_heap() { heap_checked "$dir/app.log" || exit 1; }

# Polls until the device has fetched $2 more frames than it had when called.
wait_frames() {
  local device=$1 more=$2
  local have
  have=$(count_trace "^QUELT_SwitchDevice $device ")
  wait_trace "^QUELT_SwitchDevice $device " $((have + more))
}

echo "=== case 1: both simulated cameras"
new_case both-simulated "$SIM_DLL" || fail "cannot set up the case"
launch_app "$dir" ./Pairscope.exe "QUELT_SIM_TRACE=$(pairscope_winpath "$trace")"

driver wait-window $WAIT || fail "the dialog did not open"
[ "$(driver msgboxes)" = "msgboxes 0" ] || fail "a message box is showing at start"

driver click IDC_START1 click IDC_START2 >/dev/null || fail "could not click Start"
wait_trace '^QUELT_StartCam 1 ' || fail "camera 2 did not start"
wait_frames 0 2 && wait_frames 1 2 || fail "the cameras bring no frames"
wait_panes depth || fail "the panes do not show their devices' depth views"
echo "depth views: ok"

driver click IDC_DEPTHMAP1 click IDC_DEPTHMAP2 wait-check IDC_DEPTHMAP1 0 wait-check IDC_DEPTHMAP2 0 >/dev/null ||
  fail "could not untick Depth Map"
wait_panes camera || fail "the panes do not show their devices' camera pictures"
echo "camera pictures: ok"

driver click IDC_QVGA1 >/dev/null || fail "could not click QVGA"
wait_trace '^QUELT_SetResolution 0 320 240 ' || fail "QVGA did not reach the library"
wait_frames 0 3 || fail "camera 1 brings no frames at QVGA"
wait_panes camera || fail "camera 1 at QVGA does not fill its pane"
driver click IDC_VGA1 >/dev/null || fail "could not click VGA"
wait_trace '^QUELT_SetResolution 0 640 480 ' 2 || fail "VGA did not reach the library"
wait_frames 0 3 || fail "camera 1 brings no frames at VGA again"
wait_panes camera || fail "camera 1 back at VGA does not fill its pane"
echo "QVGA and back: ok"

driver click IDC_START2 >/dev/null || fail "could not stop camera 2"
wait_trace '^QUELT_StopCam 1 ' || fail "camera 2 did not stop"
driver click IDC_START2 >/dev/null || fail "could not restart camera 2"
wait_trace '^QUELT_StartCam 1 ' 2 || fail "camera 2 did not start again"
wait_frames 1 3 || fail "camera 2 brings no frames after the restart"
driver pane IDC_CAMERA2 "$work/before.ppm" >/dev/null || fail "no capture of pane 2"
# The object moves on: the pane changes while it keeps showing camera 2's scene.
deadline=$((SECONDS + WAIT))
until driver pane IDC_CAMERA2 "$work/after.ppm" >/dev/null &&
      [ "$($CHECK --differ "$work/before.ppm" "$work/after.ppm")" = ok ] &&
      [ "$($CHECK "$work/after.ppm" camera 1)" = ok ]; do
  [ $SECONDS -ge $deadline ] && fail "pane 2 does not move after the restart"
  sleep 0.3
done
[ "$(count_trace '^InitQueltCam 0 0 11 ')" -eq 1 ] || fail "camera 2 was initialised again"
echo "stop and restart: ok"

driver close wait-exit $WAIT >/dev/null || fail "Exit did not end the dialog"
wait_app_exit || fail "the process did not end after Exit"

# The teardown's calls: the last calls other than fetches and polls are StopCam(0),
# StopCam(1), ExitQueltCam, and ExitQueltCam is the very last call.
tail_calls=$(grep -vE '^(QUELT_IsNewFrame|QUELT_SwitchDevice|QUELT_GetImage) ' "$trace" |
             tail -n 3 | sed 's/ tid=.*//' | tr '\n' '|')
[ "$tail_calls" = "QUELT_StopCam 0|QUELT_StopCam 1|ExitQueltCam|" ] ||
  fail "teardown calls were: $tail_calls"
last_call=$(tail -n 1 "$trace" | sed 's/ tid=.*//')
[ "$last_call" = "ExitQueltCam" ] || fail "a call came after ExitQueltCam: $last_call"
[ "$(count_trace '^ExitQueltCam')" -eq 1 ] || fail "ExitQueltCam was called more than once"
echo "teardown order: ok"
check_heap

echo "=== case 2: no camera library"
new_case no-library || fail "cannot set up the case"
launch_app "$dir" ./Pairscope.exe
box=$(driver msgbox $WAIT) || fail "no message box without the library"
[ "$box" = 'msgbox caption="Pairscope" text="Load DLL Error!"' ] || fail "unexpected box: $box"
driver msgbox-ok wait-window $WAIT >/dev/null || fail "the dialog did not open after OK"
# The dialog shows only once its initialisation, where the library is loaded, is over:
# a second box would be showing by now.
[ "$(driver msgboxes)" = "msgboxes 0" ] || fail "more than one message box"
driver close wait-exit $WAIT >/dev/null || fail "Exit did not end the dialog without the library"
wait_app_exit || fail "the process did not end without the library"
echo "no library: ok"
check_heap

echo "=== case 3: a camera that stops answering inside QUELT_GetImage"
new_case hung-camera "$TEST_CAMLIB_DLL" || fail "cannot set up the case"
mark="$dir/hung"
launch_app "$dir" ./Pairscope.exe "TESTCAM_HANG_GETIMAGE_AFTER=6" "TESTCAM_HANG_MARK=$(pairscope_winpath "$mark")" \
  "TESTCAM_TRACE=$(pairscope_winpath "$trace")"
driver wait-window $WAIT >/dev/null || fail "the dialog did not open with the test library"
driver click IDC_START1 >/dev/null || fail "could not click Start"
wait_file "$mark" || fail "the test library never hung"
driver click IDC_START1 click IDC_START1 >/dev/null || fail "could not stop and start the hung camera"
box=$(driver msgbox $WAIT) || fail "no message box for a Start of the hung camera"
[ "$box" = 'msgbox caption="Pairscope" text="The camera is not responding. Try again later."' ] ||
  fail "unexpected box: $box"
driver msgbox-ok >/dev/null || fail "could not close the box"
# The dialog's thread still answers: a click on Depth Only 2 is handled and reads back.
driver click IDC_DEPTHONLY2 wait-check IDC_DEPTHONLY2 0 $WAIT >/dev/null ||
  fail "the dialog does not answer after the refused Start"
driver close wait-exit $WAIT >/dev/null || fail "Exit did not end the dialog with a camera hung"
wait_app_exit || fail "the process did not end with a camera hung"
echo "hung camera: ok"
check_heap

echo "e2e: all passed"
