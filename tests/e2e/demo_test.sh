#!/usr/bin/env bash
# The README's first command, run as a newcomer runs it: `bash scripts/demo` from the
# checkout's root with no display, so that the demo starts its own Xvfb, builds what it
# needs and saves its two screenshots under build/demo/. Then:
#   - the demo ended with success and left nothing running: no Xvfb, no wineserver, no
#     Wine process of its own (each process it started carries a mark in its
#     environment, which this script looks for; any left is ended here, by its id);
#   - each screenshot shows the whole window with two panes, each its own camera's
#     scene, mirrored, with the marker block (check_screenshot.py), in the depth view
#     and then in the camera picture, as the README's pictures (docs/) do;
#   - the check rejects damaged copies of those very screenshots (a blank picture, a pane
#     unmirrored, missing or in the other view, ...), so that it cannot pass a wrong one;
#   - run again and stopped by Ctrl-C once the program runs, the demo stops there and
#     still leaves nothing running.
#
#   demo_test.sh SOURCE_DIR [PYTHON3]
#
# It builds and starts Wine itself, so it runs on the build machine (label build_on_host)
# and needs none of the ctest run's own Wine environment.
set -uo pipefail

SOURCE_DIR=$1
PYTHON3=${2:-python3}
CHECK="$PYTHON3 $SOURCE_DIR/tests/e2e/check_screenshot.py"
demo="$SOURCE_DIR/build/demo"
# Ceilings on the clock, never speed checks: a fresh prefix and a first build may be slow.
DEMO_CEILING=$((600 * ${PAIRSCOPE_TIME_SCALE:-1}))  # the ctest timeout leaves room for its clean-up
LEFT_CEILING=$((30 * ${PAIRSCOPE_TIME_SCALE:-1}))

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The processes that carry the mark $1 in their environment, by id.
marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    # Other users' processes and those just gone cannot be read: not the demo's.
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "PAIRSCOPE_DEMO_TEST_MARK=$1" &&
      echo "$pid"
  done
}

# Looks for what the demo run marked MARK left running, after a short grace (the
# processes' last moments: a loader reaped, a lock holder returning), and ends it; answers
# 1 when there was any. pairscope_wine_stop itself waits for the wineserver and Xvfb.
ended_what_was_left() {
  local mark=$1 left pid deadline=$((SECONDS + LEFT_CEILING))
  left=$(marked "$mark")
  while [ -n "$left" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.5
    left=$(marked "$mark")
  done
  [ -z "$left" ] && return 0
  echo "--- processes the demo left running:" >&2
  for pid in $left; do
    echo "  $pid: $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)" >&2
  done
  # Ended here, as they are this test's: a Wine program whose server is gone may not
  # answer TERM, so what still runs after a short wait is killed.
  for pid in $left; do kill "$pid" 2>/dev/null; done
  deadline=$((SECONDS + 5))
  while [ -n "$(marked "$mark")" ] && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
  for pid in $(marked "$mark"); do kill -KILL "$pid" 2>/dev/null; done
  return 1
}

new_mark() { echo "$$.$RANDOM.$(date +%s%N)"; }

log=$(mktemp "${TMPDIR:-/tmp}/pairscope-demo-test.XXXXXX")
trap 'rm -f "$log"' EXIT

# The pictures in the README show what the demo's must: the check holds them to it too.
for view in depth camera; do
  out=$($CHECK "$SOURCE_DIR/docs/pairscope-$view.png" "$view") ||
    { echo "$out" >&2; fail "the README's picture docs/pairscope-$view.png fails the check"; }
done

# Old screenshots must not pass for new ones.
rm -f "$demo/pairscope-depth.png" "$demo/pairscope-camera.png"

echo "running 'bash scripts/demo' in $SOURCE_DIR without a display"
mark=$(new_mark)
start=$SECONDS
(cd "$SOURCE_DIR" &&
  env -u DISPLAY PAIRSCOPE_DEMO_TEST_MARK="$mark" timeout "$DEMO_CEILING" bash scripts/demo) \
  >"$log" 2>&1
status=$?
cat "$log"
echo "the demo took $((SECONDS - start)) s"
# Whatever the demo's end, what it left running is looked for and ended first.
if ! ended_what_was_left "$mark"; then
  [ $status -eq 0 ] || fail "the demo ended with status $status, and left processes running"
  fail "the demo left processes running"
fi
[ $status -eq 0 ] || fail "the demo ended with status $status"
grep -q "^demo: screenshots saved" "$log" || fail "the demo did not say where its screenshots are"

for view in depth camera; do
  shot="$demo/pairscope-$view.png"
  [ -f "$shot" ] || fail "the demo saved no $shot"
  out=$($CHECK "$shot" "$view") || { echo "$out" >&2; fail "$shot does not show the $view view as it should"; }
  echo "$shot: $out"
done

$CHECK --self-test "$demo/pairscope-depth.png" "$demo/pairscope-camera.png" ||
  fail "the screenshot check passed a damaged screenshot"

# Ctrl-C (SIGINT to the demo's whole process group) once the program runs stops the
# demo there, with a failure status, and it still ends its Xvfb and Wine, which run in
# sessions of their own that the signal does not reach.
echo "running the demo again, to stop it with SIGINT once the program runs"
mark=$(new_mark)
set -m  # a process group of its own, as a terminal gives a command
(cd "$SOURCE_DIR" &&
  exec env -u DISPLAY PAIRSCOPE_DEMO_TEST_MARK="$mark" bash scripts/demo) </dev/null >"$log" 2>&1 &
pid=$!
set +m
deadline=$((SECONDS + DEMO_CEILING))
until grep -q "^demo: starting both cameras" "$log"; do
  kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ] && { sleep 0.2; continue; }
  cat "$log"
  kill -TERM -- -"$pid" 2>/dev/null
  wait "$pid"
  ended_what_was_left "$mark"
  fail "the demo ended, or took too long, before it started the cameras"
done
# The driver's command then running ends within seconds; the demo stops after it.
kill -INT -- -"$pid"
deadline=$((SECONDS + LEFT_CEILING * 4))
while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
kill -0 "$pid" 2>/dev/null && { kill -KILL -- -"$pid"; echo "the demo did not end on SIGINT" >&2; }
wait "$pid"
status=$?
cat "$log"
ended_what_was_left "$mark" || fail "the demo stopped by SIGINT left processes running"
if [ $status -eq 0 ] || grep -q "^demo: screenshots saved" "$log"; then
  fail "the demo went on after SIGINT and ended with status $status"
fi
echo "the demo stopped on SIGINT with status $status and left nothing running"
echo "ok"
