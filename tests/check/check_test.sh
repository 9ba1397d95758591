#!/usr/bin/env bash
# The real PairscopeCheck.exe under Wine against the simulator and the test camera
# library's variants, one case per row of the table at the end: each case lays out a
# program folder (PairscopeCheck.exe and the library, if any) and a current folder of
# its own, runs the check from the current folder, and asserts the lines a user reads
# and the exit code. A case's run must end on its own: a library call that never
# returns is the check's to report.
#
#   check_test.sh PAIRSCOPE_EXE DRIVER SOURCE_DIR BUILD_DIR win32|win64 PYTHON3
#                 CHECK_EXE SIM_DLL CAMLIB_DIR
#
# (the six common arguments of pairscope_add_e2e first, read by drive.sh, which also
# gives the waits' ceiling WAIT: a run's, the hang case's 10 s deadline included).
#
# Runs in bash (not through Wine), in the Wine environment that ctest's fixture "wine"
# started for the build (scripts/wine-session).
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-check.XXXXXX")
# The Wine session, the run's process (app_pid: end_app, wait_app_exit), heap reports
# and the clean-up at exit come from the scripts that drive Pairscope.exe.
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
CHECK_EXE=$1
SIM_DLL=$2
CAMLIB_DIR=$3

if [ "$BUILD_KIND" = win64 ]; then
  own=64 other=32 processor=x64 vc90_processor=amd64
else
  own=32 other=64 processor=x86 vc90_processor=x86
fi

# Windows keeps the Visual C++ 2005/2008 runtimes in the side-by-side store alone; Wine's
# prefix also has a copy in the system folder, put aside while a case needs the real
# layout (and put back after it, or at exit).
system_folder="$WINEPREFIX/drive_c/windows/system32"
[ "$BUILD_KIND" = win32 ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] &&
  system_folder="$WINEPREFIX/drive_c/windows/syswow64"
put_aside=""
runtime_only_in_store() {
  [ -e "$system_folder/$1" ] || return 0
  mv "$system_folder/$1" "$work/$1.aside" && put_aside=$1
}
runtime_back() {
  [ -z "$put_aside" ] || mv "$work/$put_aside.aside" "$system_folder/$put_aside"
  put_aside=""
}
trap 'runtime_back; cleanup' EXIT

# Rewrites the COFF header's Machine of a copied DLL to the other processor of the two.
other_machine() {
  local machine
  [ "$BUILD_KIND" = win64 ] && machine='\x4c\x01' || machine='\x64\x86'
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  printf "$machine" | dd of="$1" bs=1 seek=$((pe + 4)) conv=notrunc status=none
}

# Lays the library of layout $1 out in $2 (the program's folder), $3 (the current one)
# and $4 (a folder that the case's WINEPATH puts first on the Windows PATH).
lay_out() {
  local layout=$1 app=$2 cwd=$3 sdk=$4
  case "$layout" in
    none) ;;
    sim) cp "$SIM_DLL" "$app/quelt_CAM.dll" ;;
    cwd) cp "$CAMLIB_DIR/complete/quelt_CAM.dll" "$cwd/quelt_CAM.dll" ;;
    other_then_notdll)
      cp "$CAMLIB_DIR/complete/quelt_CAM.dll" "$app/quelt_CAM.dll"
      other_machine "$app/quelt_CAM.dll"
      printf 'not a library' >"$sdk/quelt_CAM.dll"
      ;;
    runtime_on_path)
      cp "$CAMLIB_DIR/imports_runtime/quelt_CAM.dll" "$app/quelt_CAM.dll"
      cp "$CAMLIB_DIR/helpers/testcam_runtime.dll" "$sdk/testcam_runtime.dll"
      ;;
    empty) : >"$app/quelt_CAM.dll" ;;
    folder) mkdir "$app/quelt_CAM.dll" ;;
    program) cp "$CHECK_EXE" "$app/quelt_CAM.dll" ;;
    cut_short) head -c 4096 "$CAMLIB_DIR/complete/quelt_CAM.dll" >"$app/quelt_CAM.dll" ;;
    vc90_store | vc90_absent)
      cp "$CAMLIB_DIR/$layout/quelt_CAM.dll" "$app/quelt_CAM.dll"
      runtime_only_in_store msvcr90.dll
      ;;
    *) cp "$CAMLIB_DIR/$layout/quelt_CAM.dll" "$app/quelt_CAM.dll" ;;
  esac
}

# check_case NAME LAYOUT EXIT "ARGS" "ENV" LINE...
# Each LINE must be a line of the output, or part of one ("re:" a regular expression
# one matches, "not:" text that no line holds); {app}, {cwd} and {sdk} stand for the Windows paths of the three folders,
# {own} {other} {processor} for this build's bits. In ENV, {sdk} likewise.
check_case() {
  local name=$1 layout=$2 want_exit=$3 args=$4 env=$5
  shift 5
  local dir="$work/$name"
  local app="$dir/app" cwd="$dir/cwd" sdk="$dir/sdk"
  mkdir -p "$app" "$cwd" "$sdk"
  cp "$CHECK_EXE" "$app/PairscopeCheck.exe"
  lay_out "$layout" "$app" "$cwd" "$sdk"
  env=${env//\{sdk\}/$(pairscope_winpath "$sdk")}
  local started=$SECONDS
  # shellcheck disable=SC2086
  (cd "$cwd" && { [ -z "$env" ] || export $env; } &&
    pairscope_wine_heap_watched "$app/PairscopeCheck.exe" $args </dev/null >"$dir/out.raw" 2>"$dir/err.txt") &
  app_pid=$!
  local pid=$app_pid
  if ! wait_app_exit; then
    echo "FAIL [$name]: PairscopeCheck.exe still runs after $WAIT s" >&2
    END_SIGNAL=KILL end_app
    runtime_back
    failures=$((failures + 1))
    return
  fi
  wait "$pid"
  local got_exit=$?
  runtime_back
  tr -d '\r' <"$dir/out.raw" >"$dir/out.txt"
  local ok=1 line
  [ "$got_exit" = "$want_exit" ] || { echo "FAIL [$name]: exit code $got_exit, not $want_exit" >&2; ok=0; }
  for line in "$@"; do
    line=${line//\{app\}/$(pairscope_winpath "$app")}
    line=${line//\{cwd\}/$(pairscope_winpath "$cwd")}
    line=${line//\{sdk\}/$(pairscope_winpath "$sdk")}
    line=${line//\{own\}/$own}
    line=${line//\{other\}/$other}
    line=${line//\{processor\}/$processor}
    if [[ "$line" == not:* ]]; then
      ! grep -qF -- "${line#not:}" "$dir/out.txt" || { echo "FAIL [$name]: a line holds: ${line#not:}" >&2; ok=0; }
    elif [[ "$line" == re:* ]]; then
      grep -qE -- "${line#re:}" "$dir/out.txt" || { echo "FAIL [$name]: no line matches: ${line#re:}" >&2; ok=0; }
    else
      grep -qF -- "$line" "$dir/out.txt" || { echo "FAIL [$name]: no line: $line" >&2; ok=0; }
    fi
  done
  # No line shows a message's placeholder.
  if grep -qE -- '%[0-9]' "$dir/out.txt"; then
    echo "FAIL [$name]: a line holds a message's placeholder" >&2
    ok=0
  fi
  if heap_reported "$dir/err.txt" >/dev/null; then
    echo "FAIL [$name]: Wine reported heap damage" >&2
    ok=0
  fi
  if [ $ok = 1 ]; then
    echo "ok [$name] in $((SECONDS - started)) s"
  else
    failures=$((failures + 1))
    echo "--- output of [$name]:" >&2
    cat "$dir/out.txt" >&2
  fi
}

# The simulator's rate is 30 frames a second: half of it at least (a busy machine's
# polls come late), a third of that on an emulated one.
low=$((15 / SCALE))
[ $low -ge 1 ] || low=1
fps_ok="re:frames: [0-9,]+ in 3 s, ($(seq -s '|' "$low" 40))\.[0-9] per second"

result_ok='Result: Pairscope can use this quelt_CAM.dll.'
# One row a case: name, layout, exit code, arguments, environment, lines.
check_case simulator sim 0 "--stream 3" "" \
  "1. {app}\\quelt_CAM.dll: the one Pairscope uses: " \
  "Loading it as Pairscope does: loaded." \
  "  InitQueltCam: present" "  QUELT_IsNewFrame: present" \
  "  InitQueltCam: ready" "$fps_ok" \
  "  camera picture header (kind 7): 640 x 480, 24 bits, image size 921,600 bytes" \
  "  depth map header (kind 8): 640 x 480, 24 bits, image size 921,600 bytes" \
  "  the depth header describes the 24-bit gray view that Pairscope draws from the depth map" \
  "  no header claims more pixels than a frame buffer holds (640 x 480 at 24 bits)" \
  "  Pairscope will show, with Depth Map ticked (as it starts): the depth map in gray, 640 x 480, mirrored" \
  "$result_ok"
check_case only_in_the_current_folder cwd 1 "" "" \
  "1. {app}\\quelt_CAM.dll: not there" \
  "A copy in the current folder, {cwd}\\quelt_CAM.dll, is not used: Pairscope never loads the library from the folder it is started in." \
  "Result: Pairscope cannot use quelt_CAM.dll: quelt_CAM.dll is in none of the places Pairscope looks."
check_case other_processor_then_not_a_dll other_then_notdll 1 "" "WINEPATH={sdk}" \
  "1. {app}\\quelt_CAM.dll: {other}-bit library: this is the {own}-bit Pairscope; use the {other}-bit build" \
  "2. C:\\windows\\system32\\quelt_CAM.dll: not there" \
  "3. {sdk}\\quelt_CAM.dll: not a DLL (Pairscope stops looking here)" \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: it does not load: .+ \(error [0-9]+\); .+\\quelt_CAM.dll is not a DLL\.$"
check_case runtime_on_path runtime_on_path 0 "" "WINEPATH={sdk}" \
  "  testcam_runtime.dll: {sdk}\\testcam_runtime.dll (from PATH)" \
  "Loading it as Pairscope does: loaded." \
  "$result_ok"
check_case absent_import needs_absent 1 "" "" \
  "  KERNEL32.dll: " \
  "  MISSING: pairscope_absent_runtime.dll, needed by quelt_CAM.dll: found nowhere the loader looks" \
  "re:^Loading it as Pairscope does: it fails: .+ \(error 126\)$" \
  "  InitQueltCam: present" \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: it does not load: .+ \(error 126\); it needs DLLs that are missing: pairscope_absent_runtime.dll\.$"
check_case visual_cpp_runtime needs_vc 1 "" "" \
  "re:^  VCRUNTIME140.dll: [A-Z]:.+[^)]$" \
  "  MISSING: msvcp140_codecvt_ids.dll, needed by quelt_CAM.dll: found nowhere the loader looks" \
  "    It comes with the Microsoft Visual C++ 2015-2022 Redistributable ({processor}), https://aka.ms/vs/17/release/vc_redist.{processor}.exe." \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: it does not load: .+; it needs DLLs that are missing: msvcp140_codecvt_ids.dll\.$"
check_case lacks_init no_init 1 "" "" \
  "1. {app}\\quelt_CAM.dll: the one Pairscope uses: " \
  ", version 9.8.7.6, Pairscope test cameras" \
  "  InitQueltCam: MISSING" "  ExitQueltCam: present" \
  "Result: Pairscope cannot use quelt_CAM.dll: it lacks InitQueltCam."
check_case callee_pops stdcall_names 1 "" "" \
  "  InitQueltCam: MISSING; it is exported as _InitQueltCam@32: the library uses the callee-pops (__stdcall) convention, while Pairscope calls plain C functions" \
  "  QUELT_SetResolution: MISSING; it is exported as _QUELT_SetResolution@12: " \
  "Result: Pairscope cannot use quelt_CAM.dll: its entry points use the callee-pops (__stdcall) convention; ask the vendor for the plain C build."
check_case init_answers_0 fail_init 1 "--stream 1" "" \
  "  InitQueltCam answered 0: the camera could not be set up (Pairscope says \"Error Initilizing Camera!\")" \
  "Result: Pairscope cannot use quelt_CAM.dll: InitQueltCam answered 0 for Camera1; InitQueltCam answered 0 for Camera2."
check_case getimage_hangs complete 1 "--stream 1" "TESTCAM_HANG_GETIMAGE_AFTER=0" \
  "QUELT_GetImage did not return within 10 s: the library hangs." \
  "Result: Pairscope cannot use quelt_CAM.dll: QUELT_GetImage does not return (the library hangs)."
# Camera1's depth header says 8 bits, Camera2's 4800 rows.
check_case depth_headers complete 1 "--stream 1" "TESTCAM_DEPTH_BITS_0=8 TESTCAM_DEPTH_ROWS_1=4800" \
  "  depth map header (kind 8): 640 x 480, 8 bits, image size 921,600 bytes" \
  "  the depth header does NOT describe the 24-bit gray view that Pairscope draws from the depth map (it says 8 bits)" \
  "  Pairscope will show, with Depth Map ticked (as it starts): nothing: the pane keeps what it showed" \
  "  and with Depth Map unticked: the camera picture, 640 x 480, mirrored" \
  "  depth map header (kind 8): 640 x 4800, 24 bits, image size 921,600 bytes" \
  "  the depth map header claims more pixels than a frame buffer holds (640 x 480 at 24 bits)" \
  "  Pairscope will show, with Depth Map ticked (as it starts): only the first 480 rows of the depth map in gray" \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: the depth header of Camera1 is not the 24-bit gray view's; .*a header of Camera2 claims more pixels than a frame buffer holds"
check_case not_streaming_unusable no_init 1 "--stream 1" "" \
  "Not streaming: Pairscope cannot use this library." \
  "Result: Pairscope cannot use quelt_CAM.dll: it lacks InitQueltCam."
check_case without_exit no_exit 0 "" "" \
  "  ExitQueltCam: MISSING" \
  "  Without ExitQueltCam Pairscope streams, but keeps the library loaded until it ends." "$result_ok"
# Files that are no DLL, each named for what it is.
check_case empty_file empty 1 "" "" \
  "1. {app}\\quelt_CAM.dll: an empty file (Pairscope stops looking here)" \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: it does not load: [^%]+ \(error [0-9]+\); .+quelt_CAM.dll is an empty file\.$"
check_case folder folder 1 "" "" \
  "1. {app}\\quelt_CAM.dll: a folder, not a file (passed over)" \
  "Result: Pairscope cannot use quelt_CAM.dll: quelt_CAM.dll is in none of the places Pairscope looks."
check_case renamed_program program 1 "" "" \
  "re:^  1\. .+\\quelt_CAM.dll: a program, not a DLL \(Pairscope (takes it|stops looking here)\)$" \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: .*quelt_CAM.dll is a program, not a DLL"
check_case cut_short cut_short 1 "" "" \
  "re:^  1\. .+\\quelt_CAM.dll: cut short: 4,096 bytes of the [0-9,]+ its headers claim \(Pairscope stops looking here\)$" \
  "The eight entry points, by name: not judged, as the file's export table is not inside it." \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: it does not load: [^%]+; .+ is cut short: "
# Built as most vendors build: the Universal C Runtime's API sets, and the 2008 runtime
# through the side-by-side assembly the library's manifest names.
check_case ucrt_linked ucrt 0 "--stream 1" "" \
  "re:^  api-ms-win-crt-heap-l1-1-0.dll: .+ \(an API set\)$|^  api-ms-win-crt-heap-l1-1-0.dll: resolved by Windows \(an API set\)$" \
  "Loading it as Pairscope does: loaded." "  InitQueltCam: ready" "not:MISSING" "$result_ok"
check_case vc90_from_the_store vc90_store 0 "--stream 1" "" \
  "Its manifest asks for the side-by-side assembly Microsoft.VC90.CRT 9.0.21022.8 ($vc90_processor), from the Microsoft Visual C++ 2008 Redistributable ({processor}): in the side-by-side store" \
  "re:^  msvcr90.dll: .+\\\\winsxs\\\\.+ \(from a side-by-side assembly\)$" \
  "  InitQueltCam: ready" "not:MISSING" "$result_ok"
check_case vc90_assembly_absent vc90_absent 1 "" "" \
  "Its manifest asks for the side-by-side assembly Microsoft.VC90.MFC 9.0.21022.8 ($vc90_processor), from the Microsoft Visual C++ 2008 Redistributable ({processor}): not in the side-by-side store" \
  "re:^Result: Pairscope cannot use quelt_CAM.dll: it does not load: [^%]+; it needs the side-by-side assembly Microsoft.VC90.MFC 9.0.21022.8 \($vc90_processor\), from the Microsoft Visual C\+\+ 2008 Redistributable \({processor}\), which is missing"
# Pairscope's calls cope with entries that pop their own arguments (one convention on
# 64-bit Windows: 32-bit only), and end a call whose delay-loaded DLL is missing.
if [ "$BUILD_KIND" = win32 ]; then
  check_case callee_pops_under_plain_names callee_pops 0 "--stream 1" "" \
    "InitQueltCam removed its own 32 bytes of arguments: the library uses the callee-pops (__stdcall) convention. Pairscope copes: its calls return to a sound stack in either convention." \
    "  InitQueltCam: ready" "re:^  camera picture header \(kind 7\): [0-9]+ x [0-9]+" "$result_ok"
fi
check_case delay_loaded_dll_absent delay_absent 1 "--stream 1" "" \
  "InitQueltCam ended in a delay-load failure: a DLL it loads at its first use is missing, testcam_delayed.dll. Pairscope then gives that camera up." \
  "Result: Pairscope cannot use quelt_CAM.dll: InitQueltCam needs a DLL it loads at its first use, which is missing (testcam_delayed.dll); InitQueltCam answered 0 for Camera1; InitQueltCam answered 0 for Camera2."
check_case bad_usage none 2 "--stream 0" "" \
  "PairscopeCheck: unknown arguments." "Usage: PairscopeCheck.exe [--stream [SECONDS]]"

if [ $failures -ne 0 ]; then
  echo "FAIL: $failures case(s)" >&2
  exit 1
fi
echo "all cases passed"
