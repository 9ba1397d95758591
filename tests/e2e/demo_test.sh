#!/usr/bin/env bash
# The README's first command, run as a newcomer runs it: `bash scripts/demo` from the
# checkout's root with no display, so that the demo starts its own Xvfb, builds what it
# needs and saves its two screenshots under build/demo/. Then:
#   - the demo ended with success and left nothing running: no Xvfb, no wineserver, no
#     Wine process of its own (each process it started carries a mark in its
#     environment, which this script looks for; any left is ended here, by its id);
#   - each screenshot shows the whole window with two panes, each its own camera's
#     scene, mirrored, with the marker block (check_screenshot.py), in the depth view
#     and then in the camera picture;
#   - the check rejects damaged copies of those very screenshots (a blank picture, a pane
#     unmirrored, missing or in the other view, ...), so that it cannot pass a wrong one.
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
DEMO_CEILING=$((600 * ${PAIRSCOPE_TIME_SCALE:-1}))
LEFT_CEILING=$((30 * ${PAIRSCOPE_TIME_SCALE:-1}))

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The processes that carry this run's mark in their environment, by id.
marked() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    # Other users' processes and those just gone cannot be read: not the demo's.
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "PAIRSCOPE_DEMO_TEST_MARK=$mark" &&
      echo "$pid"
  done
}

# Old screenshots must not pass for new ones.
rm -f "$demo/pairscope-depth.png" "$demo/pairscope-camera.png"

mark="$$.$RANDOM.$(date +%s%N)"
log=$(mktemp "${TMPDIR:-/tmp}/pairscope-demo-test.XXXXXX")
trap 'rm -f "$log"' EXIT
echo "running 'bash scripts/demo' in $SOURCE_DIR without a display"
start=$SECONDS
(cd "$SOURCE_DIR" &&
  env -u DISPLAY PAIRSCOPE_DEMO_TEST_MARK="$mark" timeout "$DEMO_CEILING" bash scripts/demo) \
  >"$log" 2>&1
status=$?
cat "$log"
echo "the demo took $((SECONDS - start)) s"
[ $status -eq 0 ] || fail "the demo ended with status $status"
grep -q "^demo: screenshots saved" "$log" || fail "the demo did not say where its screenshots are"

# pairscope_wine_stop waits for the wineserver and Xvfb it ends; the processes' last
# moments (a loader reaped, a lock holder returning) get a short grace.
deadline=$((SECONDS + LEFT_CEILING))
left=$(marked)
while [ -n "$left" ] && [ $SECONDS -lt $deadline ]; do
  sleep 0.5
  left=$(marked)
done
if [ -n "$left" ]; then
  echo "--- processes the demo left running:" >&2
  for pid in $left; do
    echo "  $pid: $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)" >&2
  done
  # Ended here, as they are this test's: a Wine program whose server is gone may not
  # answer TERM, so what still runs after a short wait is killed.
  for pid in $left; do kill "$pid" 2>/dev/null; done
  deadline=$((SECONDS + 5))
  while [ -n "$(marked)" ] && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
  for pid in $(marked); do kill -KILL "$pid" 2>/dev/null; done
  fail "the demo left processes running"
fi

for view in depth camera; do
  shot="$demo/pairscope-$view.png"
  [ -f "$shot" ] || fail "the demo saved no $shot"
  out=$($CHECK "$shot" "$view") || { echo "$out" >&2; fail "$shot does not show the $view view as it should"; }
  echo "$shot: $out"
done

$CHECK --self-test "$demo/pairscope-depth.png" "$demo/pairscope-camera.png" ||
  fail "the screenshot check passed a damaged screenshot"
echo "ok"
