#!/usr/bin/env bash
# End-to-end test of the real Pairscope.exe under Wine with the recording test camera
# library given habits that vendors' libraries have, driven from outside by
# pairscope_driver as a user clicks. Each case checks what the user sees and the
# library's calls to the end: after Exit the window goes, the process ends, and the last
# calls are QUELT_StopCam of each streaming camera, then ExitQueltCam.
#
#   habits_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                  TEST_CAMLIB_DLL
#
# The cases (one row each in the table at the end):
#   hook     InitQueltCam leaves a WH_CBT hook on the dialog's thread that passes nothing
#            on; both cameras stream, then Exit.
#   slow-0.7 and slow-2.5
#            every QUELT_GetImage takes 0.7 s or 2.5 s (a long exposure, depth computed
#            on a slow processor): Stop and at once Start again restarts the camera
#            with no box, frames come again; Exit during a fetch hides the window at
#            once and the teardown then completes in order.
#   box      the library shows a box of its own from inside QUELT_GetImage and the user
#            clicks Exit meanwhile: the window hides, the box stays (longer than the
#            teardown used to wait) until it is answered, then the teardown completes.
#   rgb555   the camera picture comes as 16-bit RGB (5-5-5, BI_RGB) at QVGA: the pane
#            shows it, pixel for pixel.
#
# Runs in bash, in the Wine environment that ctest's fixture "wine" started for the
# build. Every bound grows with PAIRSCOPE_TIME_SCALE; the only pause (the box case's
# user, who answers after 3 s) is part of the scenario, not a check.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-habits.XXXXXX")
END_SIGNAL=KILL
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
TEST_CAMLIB_DLL=$1
HIDE_WITHIN=$((3 * SCALE)) # seconds from Exit until the window no longer shows
BOX_KEPT_MS=3000           # the box case's user answers after this long

# Starts the program in a fresh folder with the test library and the habit's settings.
start_app() { start_with_library "$TEST_CAMLIB_DLL" "$@"; }

# Starts camera 1 (and 2 with $1 = both) and waits for each one's first fetch.
start_cameras() {
  if [ "$1" = both ]; then
    driver click IDC_START1 click IDC_START2 >/dev/null || { fail_case "could not click Start"; return; }
    wait_trace '^QUELT_SwitchDevice 1$' 1 || fail_case "camera 2 brought no frame"
  else
    driver click IDC_START1 >/dev/null || { fail_case "could not click Start"; return; }
  fi
  wait_trace '^QUELT_SwitchDevice 0$' 1 || fail_case "camera 1 brought no frame"
}

# Once the process has ended: its calls ended with $1 (the StopCam calls and
# ExitQueltCam, '|'-separated), ExitQueltCam last of all, and no heap damage.
check_end() {
  pairscope_wait_ended "$app_pid" "$WAIT" || { fail_case "the process did not end"; return; }
  app_pid=""
  local tail_calls last_call reports
  tail_calls=$(calls_at_end "$1")
  [ "$tail_calls" = "$1" ] || { fail_case "the last calls were $tail_calls, not $1"; return; }
  last_call=$(grep -v '^#' "$trace" | tail -n 1)
  [ "$last_call" = ExitQueltCam ] || { fail_case "a call came after ExitQueltCam: $last_call"; return; }
  heap_checked "$dir/app.log"
}

# Exit: the window no longer shows within HIDE_WITHIN, then it is destroyed and the
# process ends with its usual code.
exit_in_order() {
  local out
  out=$(driver close wait-hidden $HIDE_WITHIN wait-gone $WAIT wait-exit $WAIT) ||
    { fail_case "Exit: $out"; return; }
  case "$out" in
    *"exited code=0"*) ;;
    *) fail_case "the process ended with another code than its usual end's: $out"; return ;;
  esac
  check_end "$1"
}

case_hook() {
  start_app TESTCAM_CBT_HOOK=1
  start_cameras both
  [ "$(count_trace '^# hook set')" -eq 1 ] || fail_case "the library set no hook"
  [ $case_failed -eq 0 ] && exit_in_order "QUELT_StopCam 0|QUELT_StopCam 1|ExitQueltCam|"
}

# A slow camera of $1 ms a fetch: Stop and Start again at once, then Exit mid-fetch.
case_slow() {
  start_app "TESTCAM_GETIMAGE_DELAY_MS=$1"
  start_cameras one
  [ $case_failed -eq 0 ] || return
  # The worker is inside its first slow fetch: Stop, then Start at once.
  driver click IDC_START1 click IDC_START1 >/dev/null || { fail_case "could not stop and start"; return; }
  wait_trace '^QUELT_StartCam 0$' 2 || { fail_case "the camera was not started again"; return; }
  [ "$(driver msgboxes)" = "msgboxes 0" ] || { fail_case "a box showed: $(driver msgbox 1)"; return; }
  local fetches
  fetches=$(count_trace '^QUELT_SwitchDevice 0$')
  wait_trace '^QUELT_SwitchDevice 0$' $((fetches + 2)) || { fail_case "no frames after the restart"; return; }
  exit_in_order "QUELT_StopCam 0|ExitQueltCam|"
}

case_box() {
  start_app TESTCAM_BOX_FROM_GETIMAGE=3
  # One driver run from Start to the answer: the box's fetch counts against the library
  # call bound from the moment it began, and each driver start costs seconds where
  # Windows programs run slowly (the emulated machine). The user clicks Exit while the
  # box shows and answers the box a while later.
  local out expected
  out=$(driver click IDC_START1 msgbox $WAIT close wait-hidden $HIDE_WITHIN sleep $BOX_KEPT_MS msgboxes msgbox-ok) ||
    { fail_case "Start, the box and Exit: $out"; return; }
  expected='clicked IDC_START1
msgbox caption="quelt_CAM" text="The camera is overheating."
clicked IDCANCEL
hidden
msgboxes 1
msgbox-ok'
  [ "$out" = "$expected" ] ||
    { fail_case "the library's box did not show, or did not stay until it was answered: $out"; return; }
  wait_trace '^# box answered' 1 || { fail_case "the box's call did not return"; return; }
  pairscope_wait_ended "$app_pid" "$WAIT" || { fail_case "the process did not end after the box"; return; }
  check_end "QUELT_StopCam 0|ExitQueltCam|"
}

case_rgb555() {
  start_app TESTCAM_PICTURE_RGB555=1
  # QVGA, so that each pane pixel shows one picture pixel; the camera picture, not the
  # depth view.
  driver click IDC_QVGA1 wait-check IDC_QVGA1 1 click IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 0 >/dev/null ||
    { fail_case "could not choose QVGA and the camera picture"; return; }
  start_cameras one
  [ $case_failed -eq 0 ] || return
  local deadline=$((SECONDS + WAIT)) out=""
  until driver pane IDC_CAMERA1 "$dir/pane.ppm" >/dev/null &&
        out=$("$PYTHON3" "$SOURCE_DIR/tests/e2e/check_rgb555_pane.py" "$dir/pane.ppm") && [ "$out" = ok ]; do
    [ $SECONDS -ge $deadline ] && { fail_case "the pane does not show the 16-bit picture: $out"; return; }
    sleep 0.3
  done
  exit_in_order "QUELT_StopCam 0|ExitQueltCam|"
}

# name              run
cases=(
  "hook             case_hook"
  "slow-0.7         case_slow 700"
  "slow-2.5         case_slow 2500"
  "box              case_box"
  "rgb555           case_rgb555"
)
run_cases "${cases[@]}"

if [ $failures -ne 0 ]; then
  echo "habits: $failures case(s) failed" >&2
  exit 1
fi
echo "habits: all passed"
