#!/usr/bin/env bash
# Soak test: the real Pairscope.exe under Wine, driven from outside by pairscope_driver
# for many cycles of use and then a spell of streaming, with the soak variant of the
# test camera library measuring from inside the process what it holds (kernel handles,
# threads, working set, device contexts and the other GDI and USER resources the
# program takes, the blocks in use in its heaps: tests/support/soak_probe.h). After a
# warm-up nothing may grow.
#
#   soak_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                SOAK_CAMLIB_DLL [--cycles N] [--warmup N] [--batch N] [--stream-seconds S]
#                [--stream-probe-seconds S] [--session DIR]
#
# One cycle, every click a hand's (the dialog enabled, no box open) and each handled
# before the next (the library counts the call it makes, or the box reads back): both
# cameras' Start and a frame drawn in each pane; QVGA on both; Depth Map off on both and
# a frame each; VGA on both; Depth Map on on both and a frame each; Stop of both.
#
# Figures are read at points where no worker is mid-pass: after both Stops, once every
# worker thread has ended; and while streaming, with the workers held between two
# passes. The first figures after the warm-up (Wine's own caches grow over the first
# hundred or so cycles) are compared with those at the end of the cycles, and again
# after the streaming: each count (handles, threads, each kind of resource held) may
# grow by at most a quarter of the cycles run since, so that a leak of one per cycle
# fails; the working set's peak by at most WORKING_SET_SLACK_KB and a page per four
# cycles (the working set itself falls and rises again as the system takes pages back
# and the process touches them again). While streaming every pane
# must keep drawing between two probes, and the counts may grow by at most a quarter of
# the frames drawn since; once stopped again, by a quarter of the cycles and 16.
#
# Every probe's figures go to stdout as they come, with the cycles done and the time
# taken, so that a long run (scripts/soak) leaves figures as it goes.
#
# Runs in bash (not through Wine), in the Wine environment that ctest's fixture "wine"
# started (scripts/wine-session; --session names another). Every wait is bounded on the
# clock, multiplied by PAIRSCOPE_TIME_SCALE; nothing sleeps as a check.
set -uo pipefail

# The options, after the seven arguments, read before anything starts.
cycles=300 warmup=150 batch=0 stream_seconds=20 stream_probe_seconds=0
session="$4/wine-session"
read_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --cycles) cycles=$2 ;;
      --warmup) warmup=$2 ;;
      --batch) batch=$2 ;;
      --stream-seconds) stream_seconds=$2 ;;
      --stream-probe-seconds) stream_probe_seconds=$2 ;;
      --session) session=$2 ;;
      *) echo "soak_test: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
  done
}
read_options "${@:8}"
measured=$((cycles - warmup))
if [ "$warmup" -lt 1 ] || [ "$measured" -lt 8 ]; then
  echo "soak_test: --cycles must exceed --warmup by 8 at least" >&2
  exit 2
fi
[ "$batch" -gt 0 ] || batch=$measured
[ "$stream_probe_seconds" -gt 0 ] || stream_probe_seconds=$stream_seconds

# The working set after the warm-up moves in steps of about 1.5 MB as Wine's heaps grow,
# with the heaps' blocks unchanged: two steps in 10,000 cycles of a long run, but two
# steps within 24 cycles too (the 32-bit program in the emulated machine). The slack
# takes two steps and a margin; a leaked frame buffer (300 KB at QVGA) per cycle still
# goes far past it within the cycles CI runs (7 MB in 24), a page per cycle within a
# long run. The peak is compared, not the working set itself, which falls and rises as
# the system takes pages back. In the emulated machine the 32-bit program's peak also
# takes one step of 6.6 MB, with the heaps' blocks unchanged, sometimes before cycle 24
# and sometimes after it: the slack is 10 MB. A leak that the counts above do not see
# must then pass 400 KB a cycle to fail in CI; a page a cycle still fails a long run.
WORKING_SET_SLACK_KB=${PAIRSCOPE_SOAK_WS_SLACK_KB:-10240}

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-soak.XXXXXX")
started=$SECONDS


fail() {
  echo "FAIL: $*" >&2
  heap_reported "$work/app.log" | head -n 5 >&2
  if [ -s "$work/app.log" ]; then
    echo "--- the program's output:" >&2
    tail -n 20 "$work/app.log" >&2
  fi
  exit 1
}

DRIVE_SESSION=$session
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
SOAK_DLL=$1

# One cycle, as the driver's words.
cycle=(
  press IDC_START1 wait-count start 0 1 $WAIT
  press IDC_START2 wait-count start 1 1 $WAIT
  wait-count drawn 0 1 $WAIT wait-count drawn 1 1 $WAIT
  press IDC_QVGA1 wait-count resolution 0 1 $WAIT
  press IDC_QVGA2 wait-count resolution 1 1 $WAIT
  press IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 0 $WAIT
  press IDC_DEPTHMAP2 wait-check IDC_DEPTHMAP2 0 $WAIT
  wait-count drawn 0 1 $WAIT wait-count drawn 1 1 $WAIT
  press IDC_VGA1 wait-count resolution 0 1 $WAIT
  press IDC_VGA2 wait-count resolution 1 1 $WAIT
  press IDC_DEPTHMAP1 wait-check IDC_DEPTHMAP1 1 $WAIT
  press IDC_DEPTHMAP2 wait-check IDC_DEPTHMAP2 1 $WAIT
  wait-count drawn 0 1 $WAIT wait-count drawn 1 1 $WAIT
  press IDC_START1 wait-count stop 0 1 $WAIT
  press IDC_START2 wait-count stop 1 1 $WAIT
)

# The value of key $2 in probe line $1.
figure() {
  local word
  for word in $1; do
    [ "${word%%=*}" = "$2" ] && { echo "${word#*=}"; return; }
  done
  echo "figure $2 missing from: $1" >&2
  echo 0
}

# The counts a probe line holds (handles, threads and the kinds of resources held).
counts_of() {
  local word names=()
  for word in $1; do
    case "${word%%=*}" in
      probe|mode|workers|workingset_kb|peak_workingset_kb|heap_kb|drawn) ;;
      *) names+=("${word%%=*}") ;;
    esac
  done
  echo "${names[*]}"
}

# Runs the driver's words, then a probe in mode $1; the probe's line on stdout.
probe_after() {
  local mode=$1 out status
  shift
  out=$(driver "$@" probe "$mode" $WAIT)
  status=$?
  [ $status -eq 0 ] || { echo "$out" | tail -n 3 >&2; return 1; }
  echo "$out" | tail -n 1
}

log_probe() {
  echo "soak: $(date -u +%H:%M:%S) +$((SECONDS - started))s cycles=$1 $2"
}

# Compares probe line $2 with the earlier $1: every count may grow by at most $3, the
# working set's peak by WORKING_SET_SLACK_KB and $3 * 4 KB more (a page per four cycles
# or frames). $4 says what was done in between.
check_growth() {
  local before=$1 after=$2 allowed=$3 what=$4 name grew ws_allowed
  for name in $(counts_of "$before"); do
    grew=$(($(figure "$after" "$name") - $(figure "$before" "$name")))
    [ "$grew" -le "$allowed" ] ||
      fail "$name grew by $grew over $what (at most $allowed): from [$before] to [$after]"
  done
  grew=$(($(figure "$after" peak_workingset_kb) - $(figure "$before" peak_workingset_kb)))
  ws_allowed=$((WORKING_SET_SLACK_KB + 4 * allowed))
  [ "$grew" -le "$ws_allowed" ] ||
    fail "the working set's peak grew by $grew KB over $what (at most $ws_allowed): from [$before] to [$after]"
}

check_idle() {
  local line=$1 name
  [ "$(figure "$line" workers)" = 0 ] || fail "a worker thread had not ended after both Stops: $line"
  for name in handles threads; do
    [ "$(figure "$line" $name)" -gt 0 ] || fail "the probe could not count $name: $line"
  done
}

mkdir -p "$work"
# The program under a name of its own: Wine's whole-heap validation, which the session
# turns on by program name for the other end-to-end tests of the same program, makes a
# cycle five times slower natively (and the cycles CI could afford in the emulated
# machine too few to pass the warm-up); the heap channel's checks of each free stay on.
program=Pairscope-soaked.exe
cp "$PAIRSCOPE_EXE" "$work/$program" || fail "cannot copy Pairscope.exe"
cp "$SOAK_DLL" "$work/quelt_CAM.dll" || fail "cannot copy the soak test library"
launch_app "$work" "./$program"

driver wait-window $WAIT >/dev/null || fail "the dialog did not open"
[ "$(driver msgboxes)" = "msgboxes 0" ] || fail "a message box is showing at start"
echo "soak: $cycles cycles ($warmup of warm-up), then ${stream_seconds}s of both cameras streaming"

# ---- Cycles
line=$(probe_after idle repeat "$warmup" "${cycle[@]}" end) || fail "the warm-up cycles did not complete"
log_probe "$warmup" "$line"
check_idle "$line"
first=$line
done_cycles=$warmup
while [ "$done_cycles" -lt "$cycles" ]; do
  n=$((cycles - done_cycles))
  [ "$n" -le "$batch" ] || n=$batch
  line=$(probe_after idle repeat "$n" "${cycle[@]}" end) ||
    fail "a cycle did not complete after $done_cycles cycles"
  done_cycles=$((done_cycles + n))
  log_probe "$done_cycles" "$line"
  check_idle "$line"
done
last_idle=$line
check_growth "$first" "$last_idle" $((measured / 4)) "$measured cycles"
echo "cycles: nothing grew over $measured cycles after the warm-up"

# ---- Streaming without interruption
line=$(probe_after streaming press IDC_START1 wait-count start 0 1 $WAIT press IDC_START2 wait-count start 1 1 $WAIT \
       wait-count drawn 0 1 $WAIT wait-count drawn 1 1 $WAIT) || fail "the cameras did not start streaming"
log_probe "$done_cycles" "$line"
stream_first=$line
previous=$line
stream_end=$((SECONDS + stream_seconds))
while [ $SECONDS -lt $stream_end ]; do
  pause=$((stream_end - SECONDS))
  [ "$pause" -le "$stream_probe_seconds" ] || pause=$stream_probe_seconds
  sleep "$pause"
  line=$(probe_after streaming) || fail "no probe while streaming"
  log_probe "$done_cycles" "$line"
  drawn_before=$(figure "$previous" drawn) drawn_now=$(figure "$line" drawn)
  [ "${drawn_now%,*}" -gt "${drawn_before%,*}" ] && [ "${drawn_now#*,}" -gt "${drawn_before#*,}" ] ||
    fail "a pane stopped drawing while streaming: drawn $drawn_before, then $drawn_now"
  [ "$(figure "$line" workers)" = 2 ] || fail "the probe did not find both workers between passes: $line"
  previous=$line
done
drawn_first=$(figure "$stream_first" drawn) drawn_last=$(figure "$previous" drawn)
frames=$((${drawn_last%,*} - ${drawn_first%,*}))
check_growth "$stream_first" "$previous" $((frames / 4)) "$frames frames of streaming"
line=$(probe_after idle press IDC_START1 wait-count stop 0 1 $WAIT press IDC_START2 wait-count stop 1 1 $WAIT) ||
  fail "the cameras did not stop after streaming"
log_probe "$done_cycles" "$line"
check_idle "$line"
# Wine keeps a few more handles and heap blocks after the first long stream (4 and 5
# seen): a one-off, hence the fixed margin on top of the cycles' bound.
check_growth "$last_idle" "$line" $((measured / 4 + 16)) "the streaming"
echo "streaming: both panes drew $frames and $((${drawn_last#*,} - ${drawn_first#*,})) frames in ${stream_seconds}s; nothing grew"

# ---- The end the user sees: the window gone and the process ended.
driver close wait-exit $WAIT >/dev/null || fail "Exit did not end the dialog"
wait_app_exit || fail "the process did not end after Exit"
reports=$(heap_reported "$work/app.log") && fail "Wine reported heap damage: $(echo "$reports" | head -n 3)"
echo "soak: passed in $((SECONDS - started))s"
