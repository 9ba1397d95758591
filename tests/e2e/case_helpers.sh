# shellcheck shell=bash
# What the end-to-end scripts that run the program once per case share; sourced after
# they have set SOURCE_DIR, BUILD_DIR, BUILD_KIND, DRIVER, WAIT (seconds) and work (their
# scratch folder). Each case sets case_name, dir (its folder) and trace (the test
# library's trace file) and keeps the program's process in app_pid.
#   end_app        ends the program of the case if it still runs (signal $END_SIGNAL,
#                  TERM unless set: the heap watcher passes it on to the program)
#   fail_case ...  reports the case as failed with its last calls and the program's output
#   driver ...     runs pairscope_driver's commands
#   count_trace RE, wait_trace RE N, wait_file PATH
# Joins the build's Wine environment, and on exit ends the program and removes work.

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
    echo "--- the library's last calls other than polls:" >&2
    grep -v '^QUELT_IsNewFrame' "$trace" | tail -n 10 >&2
  fi
  [ -s "$dir/app.log" ] && { echo "--- the program's output:" >&2; tail -n 10 "$dir/app.log" >&2; }
  failures=$((failures + 1))
  case_failed=1
}

# shellcheck source=scripts/wine-env.sh
. "$SOURCE_DIR/scripts/wine-env.sh"
pairscope_wine_session_join "$BUILD_DIR/wine-session" "$BUILD_KIND" || {
  echo "FAIL: no Wine environment for $BUILD_KIND" >&2
  exit 1
}

driver() { pairscope_run_driver "$DRIVER" "$@"; }

# Lines of the trace matching the regex $1 (0 before the file exists).
count_trace() {
  local n
  n=$(grep -cE "$1" "$trace" 2>/dev/null)
  echo "${n:-0}"
}

# Waits until the trace holds at least $2 lines matching the regex $1.
wait_trace() {
  local deadline=$((SECONDS + WAIT))
  until [ "$(count_trace "$1")" -ge "$2" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# Waits until the file exists.
wait_file() {
  local deadline=$((SECONDS + WAIT))
  until [ -e "$1" ]; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}
