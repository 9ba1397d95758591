#!/usr/bin/env bash
# End-to-end test of where the camera library's own DLLs come from: the real
# Pairscope.exe under Wine with test camera libraries that need a DLL of their own, as a
# vendor's library does, in the folder layouts a user sets up, driven from outside by
# pairscope_driver.
#
#   dll_layouts_test.sh PAIRSCOPE_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                       CAMLIB_DIR
#
# The libraries (tests/camlib, CAMLIB_DIR/<variant>/quelt_CAM.dll; their DLLs in
# CAMLIB_DIR/helpers):
#   imports   imports_runtime       imports testcam_runtime.dll
#   init      plugin_at_init        InitQueltCam loads testcam_plugin.dll by plain name
#   fetch     plugin_at_fetch       the first poll, on the display worker's thread, loads
#                                   testcam_plugin.dll by plain name
#   own       plugin_in_own_folder  InitQueltCam makes <its folder>\plugins the current
#                                   folder, then loads testcam_plugin.dll by plain name
# Each traces where its DLL came from ("# runtime <path>", "# plugin <path>", "# plugin
# not loaded, ...").
#
# The layouts, each in a fresh temporary folder; Pairscope.exe is always in program\,
# started with current\ as its current folder and sdk\ on PATH (WINEPATH):
#   beside    the library and its DLL in program\
#   sdk       both in sdk\, as a vendor SDK's installer puts them
#   split     the library in program\, its DLL in sdk\
#   planted   the library in program\, its DLL in current\ alone
#   plugins   the library in program\, its DLL in program\plugins\ alone
# In beside, sdk and split the current folder holds a copy of the DLL too. Where the
# standard search would take that copy (split, and sdk for the plain-name loads: the
# current folder comes before PATH), Pairscope takes the one on PATH: the current folder
# is never searched. That also refuses the one case the standard search lets through
# from the current folder alone: a library that sets the current folder itself (own).
#
# One Pairscope run per case. Runs in bash, in the Wine environment that ctest's fixture
# "wine" started for the build. Every bound grows with PAIRSCOPE_TIME_SCALE.
set -uo pipefail

# What the user gets, case by case: the one table of expectations.
#   from      the folder the DLL is loaded from (program, sdk, plugins), or "none"
#   outcome   streams                     the dialog opens, Start streams
#             "Load DLL Error!"           that box at start
#             "Error Initilizing Camera!" that box at Start
#             no-frames                   Start shows no box, and no frame ever comes
# name              library  layout   from     outcome
CASES='
imports-beside      imports  beside   program  streams
imports-sdk         imports  sdk      sdk      streams
imports-split       imports  split    sdk      streams
imports-planted     imports  planted  none     "Load DLL Error!"
init-beside         init     beside   program  streams
init-sdk            init     sdk      sdk      streams
init-split          init     split    sdk      streams
init-planted        init     planted  none     "Error Initilizing Camera!"
fetch-beside        fetch    beside   program  streams
fetch-sdk           fetch    sdk      sdk      streams
fetch-split         fetch    split    sdk      streams
fetch-planted       fetch    planted  none     no-frames
own-refused         own      plugins  none     "Error Initilizing Camera!"
'

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-dll-layouts.XXXXXX")
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
CAMLIB_DIR=$1

# Ends the program a case started, by id: the shell it runs in and every process below
# it (the Wine loader and its heap watch), so that no window of a failed case is left
# for the next case's driver to find.
end_app() {
  [ -n "$app_pid" ] || return 0
  local pids=$app_pid children pid
  children=$app_pid
  while [ -n "$children" ]; do
    local next=""
    for pid in $children; do next="$next $(ps -o pid= --ppid "$pid" 2>/dev/null)"; done
    children=$(echo $next)
    pids="$pids $children"
  done
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

# A failed case's report shows the traced lines other than polls and fetches, and its
# program is ended there.
QUIET_CALLS='^(QUELT_IsNewFrame|QUELT_SwitchDevice|QUELT_GetImage) '
QUIET_CALLS_ARE="polls and fetches"
END_FAILED_CASE=1

# The folder label of the DLL a traced line names ("none" when it did not load).
traced_from() {
  local line path folder
  line=$(grep -m 1 -E "^# $1 " "$trace" 2>/dev/null)
  path=${line#"# $1 "}
  case "$line" in "" | *"not loaded"*) echo none; return ;; esac
  folder=$(echo "${path%\\*}" | tr '[:upper:]' '[:lower:]')
  local sub
  for sub in program sdk current program/plugins; do
    [ "$folder" = "$(pairscope_winpath "$dir/$sub" | tr '[:upper:]' '[:lower:]')" ] && { echo "${sub#program/}"; return; }
  done
  echo "elsewhere: $path"
}

run_case() {
  name=$1
  case_name=$name
  local kind=$2 layout=$3 from=$4 outcome=$5
  echo "=== $name: $kind library, $layout layout: expect $outcome, its DLL from $from"
  dir="$work/$name"
  trace="$dir/trace.txt"
  mkdir -p "$dir/program" "$dir/sdk" "$dir/current"
  cp "$PAIRSCOPE_EXE" "$dir/program/Pairscope.exe"

  local variant dll helper
  case "$kind" in
    imports) variant=imports_runtime dll=testcam_runtime.dll helper=runtime ;;
    init) variant=plugin_at_init dll=testcam_plugin.dll helper=plugin ;;
    fetch) variant=plugin_at_fetch dll=testcam_plugin.dll helper=plugin ;;
    own) variant=plugin_in_own_folder dll=testcam_plugin.dll helper=plugin ;;
  esac
  local lib_in=program dll_in=program decoy=1
  case "$layout" in
    beside) ;;
    sdk) lib_in=sdk dll_in=sdk ;;
    split) dll_in=sdk ;;
    planted) dll_in=current decoy=0 ;;
    plugins) dll_in=program/plugins decoy=0 ;;
  esac
  mkdir -p "$dir/$dll_in"
  cp "$CAMLIB_DIR/$variant/quelt_CAM.dll" "$dir/$lib_in/quelt_CAM.dll"
  cp "$CAMLIB_DIR/helpers/$dll" "$dir/$dll_in/$dll"
  [ "$decoy" = 0 ] || cp "$CAMLIB_DIR/helpers/$dll" "$dir/current/$dll"

  # Watched: Wine's first heap report ends the program (scripts/wine-env.sh).
  (cd "$dir/current" && export WINEPATH="$(pairscope_winpath "$dir/sdk")" \
    "TESTCAM_TRACE=$(pairscope_winpath "$trace")" &&
    pairscope_wine_heap_watched "$dir/program/Pairscope.exe" >"$dir/app.log" 2>&1) &
  app_pid=$!

  # One driver run per case, its commands what the user does up to the outcome expected,
  # then Exit.
  local steps wintrace
  wintrace=$(pairscope_winpath "$trace")
  case "$outcome" in
    streams) steps=(wait-window $WAIT click IDC_START1 wait-line "$wintrace" "QUELT_GetImage " 4 $WAIT) ;;
    no-frames) steps=(wait-window $WAIT click IDC_START1 wait-line "$wintrace" "# $helper " 1 $WAIT msgboxes) ;;
    "Load DLL Error!") steps=(msgbox $WAIT msgbox-ok wait-window $WAIT) ;;
    *) steps=(wait-window $WAIT click IDC_START1 msgbox $WAIT msgbox-ok) ;;
  esac
  local out status
  out=$(driver "${steps[@]}" close wait-exit $WAIT)
  status=$?
  [ $status -eq 0 ] || { fail_case "driver: $(echo "$out" | tail -n 1)"; return; }
  pairscope_wait_ended "$app_pid" "$WAIT" || { fail_case "the Wine process did not end"; return; }
  app_pid=""

  case "$outcome" in
    streams | no-frames) echo "$out" | grep -q '^msgbox ' && { fail_case "a box showed: $out"; return; } ;;
    *)
      echo "$out" | grep -qF "msgbox caption=\"Pairscope\" text=\"$outcome\"" ||
        { fail_case "not the box expected: $(echo "$out" | grep '^msgbox ')"; return; } ;;
  esac
  [ "$outcome" != no-frames ] || echo "$out" | grep -qx 'msgboxes 0' || { fail_case "a box showed at Start"; return; }
  if [ "$outcome" = no-frames ] && grep -q '^QUELT_GetImage ' "$trace"; then
    fail_case "frames were fetched without the plug-in"
    return
  fi
  local got
  got=$(traced_from "$helper")
  [ "$got" = "$from" ] || { fail_case "$dll came from $got, not $from"; return; }
  heap_reported "$dir/app.log" >/dev/null && { fail_case "Wine reported heap damage"; return; }
  echo "$name: ok ($dll from $got)"
}

while read -r line; do
  [ -n "$line" ] || continue
  eval "set -- $line"
  run_case "$@"
done <<<"$CASES"

[ $failures -eq 0 ] || { echo "dll layouts: $failures case(s) failed" >&2; exit 1; }
echo "dll layouts: all passed"
