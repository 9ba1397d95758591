# Sourced by scripts/wine-session (the Wine environment of a Windows build's tests),
# scripts/demo, scripts/test and the test scripts that drive Windows programs: Wine's
# loaders, the kept Wine prefixes, and a private Xvfb when there is no display.
# Everything started here is ended by pairscope_wine_stop, by process id and by this
# prefix's own wineserver only.
#   pairscope_machine_kind              can this machine run 32-bit Windows programs?
#   pairscope_wine_kept_prefix win32|win64
#                                       the prefix kept for the machine, outside the clone
#   pairscope_wine_start PREFIX_DIR [win32|win64 [DESKTOP]]
#   pairscope_wine PROGRAM [ARGS...]    runs a Windows program with the chosen loader
#   pairscope_wine_stop
#   pairscope_wine_session_join SESSION_DIR win32|win64
#                                       joins the environment scripts/wine-session started
#   pairscope_wine_heap_checks on|off REG_FILE PROGRAM_DIR [EXCEPT_NAME...]
#                                       Wine's heap checking for the programs in a folder
#   pairscope_heap_reports LOG...       the heap damage Wine reported in programs' output
#   pairscope_wine_heap_watched PROGRAM [ARGS...]
#                                       pairscope_wine, ended at Wine's first heap report

PAIRSCOPE_XVFB_PID=""
# Debian's loaders, written here and nowhere else. The `wine` command always picks the
# 32-bit one when wine32 is installed, so the 64-bit build names its loader outright.
PAIRSCOPE_WINE32_LOADER=/usr/lib/wine/wine
PAIRSCOPE_WINE64_LOADER=/usr/lib/wine/wine64
PAIRSCOPE_WINE=wine

# The machine-kind decision, made here for every script (scripts/test, scripts/demo,
# scripts/soak, scripts/wine-session): can 32-bit Windows programs run under Wine on
# this machine? Sets PAIRSCOPE_WIN32_EXEC to
#   native    yes: 32-bit x86 code executes here and the 32-bit Wine loader answers;
#   emulated  no: this machine cannot execute 32-bit x86 code (or PAIRSCOPE_NO_WIN32_EXEC
#             is set, to try that path on any machine), so the win32 tests run in the
#             emulated machine (scripts/x86-vm) and the demo takes the 64-bit build;
#   broken    it executes 32-bit code, but the 32-bit Wine is broken or missing: a fault
#             to report, never a reason to skip;
# and PAIRSCOPE_WIN32_EXEC_WHY to a sentence that says why. Inside the emulated machine
# (PAIRSCOPE_IN_X86_VM) its own kernel executes 32-bit code: native.
pairscope_machine_kind() {
  PAIRSCOPE_WIN32_EXEC=native
  PAIRSCOPE_WIN32_EXEC_WHY="this machine executes 32-bit x86 code"
  if [ -z "${PAIRSCOPE_IN_X86_VM:-}" ]; then
    case "${PAIRSCOPE_NO_WIN32_EXEC:-}" in
      ""|0) ;;
      *) PAIRSCOPE_WIN32_EXEC=emulated
         PAIRSCOPE_WIN32_EXEC_WHY="PAIRSCOPE_NO_WIN32_EXEC is set: treating this machine as one that cannot execute 32-bit x86 code"
         return 0 ;;
    esac
  fi
  local out ld
  if out=$("$PAIRSCOPE_WINE32_LOADER" --version 2>&1); then
    return 0
  fi
  # ENOEXEC from the kernel for the system's own 32-bit dynamic loader is certain: a
  # damaged or missing Wine loader on a machine that runs 32-bit code fails too, but
  # the dynamic loader then answers.
  if [ -e /lib/ld-linux.so.2 ]; then
    ld=$(/lib/ld-linux.so.2 --version 2>&1)
  else
    ld=$out
  fi
  if [[ "$ld" == *"Exec format error"* ]]; then
    PAIRSCOPE_WIN32_EXEC=emulated
    PAIRSCOPE_WIN32_EXEC_WHY="this machine cannot execute 32-bit x86 code (Exec format error), so 32-bit Wine cannot start here"
    return 0
  fi
  PAIRSCOPE_WIN32_EXEC=broken
  PAIRSCOPE_WIN32_EXEC_WHY="this machine executes 32-bit x86 code, but 32-bit Wine does not start: $PAIRSCOPE_WINE32_LOADER --version failed: ${out:-no output}"
  PAIRSCOPE_WIN32_EXEC_MEND="reinstall it with 'apt-get install --reinstall wine32:i386' and run again."
}

# The prefix kept for this machine and this Wine: made once (minutes in the emulated
# machine) and reused by every later run, outside the clone so that a fresh clone
# finds it. Keyed by the version of the Wine package that made it.
# PAIRSCOPE_WINEPREFIX and PAIRSCOPE_WINEPREFIX64 name other prefixes.
pairscope_wine_kept_prefix() {
  local package version
  case "${1:-win32}" in
    win32)
      [ -n "${PAIRSCOPE_WINEPREFIX:-}" ] && { echo "$PAIRSCOPE_WINEPREFIX"; return; }
      package=wine32:i386 ;;
    win64)
      [ -n "${PAIRSCOPE_WINEPREFIX64:-}" ] && { echo "$PAIRSCOPE_WINEPREFIX64"; return; }
      package=wine64 ;;
    *) echo "wine-env: unknown build $1 (win32 or win64)" >&2; return 1 ;;
  esac
  version=$(dpkg-query -W -f '${Version}' "$package" 2>/dev/null)
  [ -n "$version" ] || version=unknown
  echo "${PAIRSCOPE_CACHE:-$HOME/.cache/pairscope}/wine/${version//[^A-Za-z0-9.+-]/_}/$1"
}

pairscope_wine() { "$PAIRSCOPE_WINE" "$@"; }

# Chooses the loader for the build's architecture without starting anything.
pairscope_wine_select() {
  case "${1:-win32}" in
    win32) PAIRSCOPE_WINE=wine ;;
    win64)
      PAIRSCOPE_WINE=$PAIRSCOPE_WINE64_LOADER
      # Processes that Wine starts for a 64-bit program use the same loader.
      export WINELOADER=$PAIRSCOPE_WINE64_LOADER
      ;;
    *) echo "wine-env: unknown build $1 (win32 or win64)" >&2; return 1 ;;
  esac
}

# Wine's output is off but for its heap channel's errors and warnings: the damage that
# its heap checking finds (pairscope_wine_heap_checks) and frees of what is not a block.
PAIRSCOPE_WINEDEBUG="-all,err+heap,warn+heap"
# What those reports look like in a program's output ("0123:err:heap:validate_used_block
# heap ..., block ...: invalid block tail"); ctest fails a Wine test whose output has
# one (cmake/PairscopeTesting.cmake reads the pattern from this line: keep it one line,
# in single quotes).
PAIRSCOPE_HEAP_REPORT_PATTERN='(err|warn):heap:'

pairscope_wine_settings() {
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:-$PAIRSCOPE_WINEDEBUG}
  # No Mono, no Gecko, no menu entries in the user's desktop.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# Starts Xvfb on a free display number unless there is a display (or
# PAIRSCOPE_FORCE_XVFB is set); exports DISPLAY.
pairscope_xvfb_start() {
  if [ -n "${DISPLAY:-}" ] && [ -z "${PAIRSCOPE_FORCE_XVFB:-}" ]; then
    return 0
  fi
  local n i
  for n in $(seq 91 140); do
    [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
    setsid Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    PAIRSCOPE_XVFB_PID=$!
    export DISPLAY=":${n}"
    # A deadline on the clock: Xvfb may start slowly on a busy or emulated machine.
    local deadline=$((SECONDS + 30))
    while [ ! -e "/tmp/.X11-unix/X${n}" ] && [ $SECONDS -lt $deadline ] &&
          kill -0 "$PAIRSCOPE_XVFB_PID" 2>/dev/null; do
      sleep 0.1
    done
    if [ -e "/tmp/.X11-unix/X${n}" ] && kill -0 "$PAIRSCOPE_XVFB_PID" 2>/dev/null; then
      return 0
    fi
    kill "$PAIRSCOPE_XVFB_PID" 2>/dev/null
    PAIRSCOPE_XVFB_PID=""
  done
  echo "could not start Xvfb" >&2
  return 1
}

# Makes PREFIX_DIR once: into a scratch folder beside it, renamed when Wine has written
# all of it, so that an interrupted run never leaves a half-made prefix to reuse.
pairscope_wine_make_prefix() {
  local prefix=$1 tmp
  [ -f "$prefix/.pairscope-ready" ] && return 0
  mkdir -p "$(dirname "$prefix")" || return 1
  tmp="$prefix.making.$$"
  rm -rf "$tmp" && mkdir -p "$tmp" || return 1
  (
    export WINEPREFIX=$tmp
    pairscope_wine wineboot -i </dev/null >/dev/null 2>&1
    # The server wineboot started writes the registry when it ends.
    timeout 300 wineserver -w >/dev/null 2>&1
  )
  if [ ! -f "$tmp/system.reg" ]; then
    rm -rf "$tmp"
    echo "wineboot -i did not make a prefix in $tmp" >&2
    return 1
  fi
  touch "$tmp/.pairscope-ready"
  rm -rf "$prefix"
  mv "$tmp" "$prefix"
}

# Sets where the prefix's windows open, for the Wine services that start next: DESKTOP
# WxH puts every window inside one Wine desktop window of that size, which draws
# Windows-style frames and captions (a bare X server has no window manager to draw
# them); "off" puts each window on the display itself. One `reg import`, then the
# server it started is waited for, so that the setting is written before Wine's
# explorer, which reads it when it starts, runs. The caller holds the prefix's lock.
pairscope_wine_desktop() {
  local prefix=$1 desktop=$2 reg
  reg="$prefix.desktop.$$.reg"
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n'
    if [ "$desktop" = off ]; then
      printf '"Desktop"=-\r\n'
    else
      printf '"Desktop"="Default"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n'
      printf '"Default"="%s"\r\n' "$desktop"
    fi
  } >"$reg" || return 1
  (
    export WINEPREFIX=$prefix
    pairscope_wine reg import "$(pairscope_winpath "$reg")" </dev/null >/dev/null 2>&1 &&
      timeout 60 wineserver -w >/dev/null 2>&1
  )
  local status=$?
  rm -f "$reg"
  [ $status -eq 0 ] || echo "wine-env: setting the desktop ($desktop) in $prefix failed" >&2
  return $status
}

# Makes the prefix when needed (and sets its DESKTOP, pairscope_wine_desktop, when
# given), then starts one persistent wineserver for the whole run (one per test process
# makes first calls flaky) and Wine's own services. The server holds a lock on the
# prefix while it lives, so two runs never share one server (its desktop and its
# clean-up would be shared too): a second run waits for the first.
pairscope_wine_start() {
  pairscope_wine_select "${2:-win32}" || return 1
  pairscope_wine_settings
  local prefix=$1 desktop=${3:-}
  mkdir -p "$(dirname "$prefix")" || { echo "cannot create $(dirname "$prefix")" >&2; return 1; }
  # The display first: the desktop's setting runs a Wine program.
  pairscope_xvfb_start || return 1
  local lock="$prefix.lock" ready="$prefix.lock.$$" holder deadline
  exec {lockfd}>>"$lock"
  if ! flock -w "${PAIRSCOPE_WINE_LOCK_WAIT:-600}" "$lockfd"; then
    exec {lockfd}>&-
    echo "another run holds $lock (its wineserver still runs: 'WINEPREFIX=$prefix wineserver -k' ends it)" >&2
    return 1
  fi
  if [ ! -f "$prefix/.pairscope-ready" ]; then
    echo "wine-env: making the Wine prefix $prefix (once per machine and Wine version)" >&2
    # Not handed on: the server that wineboot starts would hold the lock while it lives.
    pairscope_wine_make_prefix "$prefix" {lockfd}>&- || { exec {lockfd}>&-; return 1; }
  fi
  if [ -n "$desktop" ]; then
    pairscope_wine_desktop "$prefix" "$desktop" {lockfd}>&- || { exec {lockfd}>&-; return 1; }
  fi
  exec {lockfd}>&-
  deadline=$((SECONDS + ${PAIRSCOPE_WINE_LOCK_WAIT:-600}))
  export WINEPREFIX=$prefix
  # The persistent server, under the lock: taken again here for as long as it runs.
  while :; do
    rm -f "$ready"
    setsid flock -n "$lock" bash -c 'touch "$0" && exec wineserver -f -p' "$ready" \
      </dev/null >/dev/null 2>&1 &
    holder=$!
    while [ ! -e "$ready" ] && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
    [ -e "$ready" ] && break
    if [ $SECONDS -ge "$deadline" ]; then
      echo "another run holds $lock (its wineserver still runs: 'WINEPREFIX=$prefix wineserver -k' ends it)" >&2
      return 1
    fi
    sleep 1
  done
  rm -f "$ready"
  # Start Wine's own services (services.exe, winedevice, explorer) now, with their
  # output going nowhere: started by the first test program instead, they would
  # inherit that program's output pipe and keep ctest waiting until they exit. This is
  # also the check that Wine runs at all.
  if ! pairscope_wine cmd /c exit </dev/null >/dev/null 2>&1; then
    echo "Wine could not run a program in $WINEPREFIX with $PAIRSCOPE_WINE" >&2
    return 1
  fi
}

pairscope_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    timeout 60 wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "$PAIRSCOPE_XVFB_PID" ]; then
    kill "$PAIRSCOPE_XVFB_PID" 2>/dev/null || true
    wait "$PAIRSCOPE_XVFB_PID" 2>/dev/null || true
    PAIRSCOPE_XVFB_PID=""
  fi
}

# Joins the environment that `scripts/wine-session start SESSION_DIR` left for a
# build's tests (its prefix and display).
pairscope_wine_session_join() {
  local env="$1/env"
  if [ ! -f "$env" ]; then
    echo "no Wine environment in $1: run the tests with ctest, whose wine_start test starts it" >&2
    return 1
  fi
  local key value
  while IFS='=' read -r key value; do
    case "$key" in
      WINEPREFIX|DISPLAY) export "$key=$value" ;;
    esac
  done <"$env"
  pairscope_wine_select "$2" || return 1
  pairscope_wine_settings
}

# Turns Wine's heap checking on (or off again) for every program (*.exe) in PROGRAM_DIR
# but those named after it, by name, in the prefix of the environment joined or started. Wine then validates
# every heap of such a process (those of the libraries it loads too) at each
# allocation and free, and keeps a checked tail after each block and a fill in each
# freed one: the registry's per-program GlobalFlag (Image File Execution Options) with
# FLG_HEAP_ENABLE_TAIL_CHECK, FLG_HEAP_ENABLE_FREE_CHECK, FLG_HEAP_VALIDATE_PARAMETERS
# and FLG_HEAP_VALIDATE_ALL (0x10 | 0x20 | 0x40 | 0x80), which Wine's loader reads as
# Windows' does. Both registry views are written, so that 32-bit programs (which read
# the Wow6432Node one) are checked too. The keys go in through one `reg import` of
# REG_FILE (one Wine process: seconds in the emulated machine).
pairscope_wine_heap_checks() {
  local state=$1 reg=$2 dir=$3 value name view
  shift 3
  local except=" $* "
  case "$state" in
    on) value='dword:000000f0' ;;
    off) value='-' ;;
    *) echo "wine-env: heap checks on or off, not $state" >&2; return 1 ;;
  esac
  {
    printf 'REGEDIT4\r\n'
    for name in $(find "$dir" -name '*.exe' -printf '%f\n' | sort -u); do
      [[ "$except" == *" $name "* ]] && continue
      for view in 'Software' 'Software\Wow6432Node'; do
        printf '\r\n[HKEY_LOCAL_MACHINE\\%s\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\%s]\r\n' \
          "$view" "$name"
        printf '"GlobalFlag"=%s\r\n' "$value"
      done
    done
  } >"$reg" || return 1
  pairscope_wine reg import "$(pairscope_winpath "$reg")" </dev/null >/dev/null 2>&1 ||
    { echo "wine-env: reg import of $reg failed" >&2; return 1; }
}

# Waits up to $2 seconds (on the clock) for the process $1, which the calling shell
# started in the background, to end, and reaps it. Answers 1 if it still runs then.
pairscope_wait_ended() {
  local pid=$1 deadline=$((SECONDS + $2))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
  wait "$pid" 2>/dev/null
  return 0
}

# Ends the process $1 that the calling shell started, by its id, if it still runs
# ($2: the signal, TERM unless given).
pairscope_end_started() {
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null || return 0
  kill -"${2:-TERM}" "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

# Prints the heap damage Wine reported in the given program outputs, if any, and
# answers 0 then.
pairscope_heap_reports() {
  grep -hE "$PAIRSCOPE_HEAP_REPORT_PATTERN" "$@" 2>/dev/null
}

# Runs a Windows program as pairscope_wine does, its error output passed on line by
# line, and ends it (the process started here, by its id) at Wine's first heap report:
# once a heap fails validation every later allocation from it fails, and the program
# would otherwise hang until its test's ceiling. Answers the program's exit status.
pairscope_wine_heap_watched() {
  local fifo pid line status reported=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/pairscope-wine-stderr.XXXXXX") && mkfifo "$fifo" || return 1
  "$PAIRSCOPE_WINE" "$@" 2>"$fifo" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null' TERM INT
  local got
  while :; do
    IFS= read -r -t 1 line
    got=$?
    if [ $got -eq 0 ]; then
      printf '%s\n' "$line" >&2
      if [ -z "$reported" ] && [[ "$line" =~ $PAIRSCOPE_HEAP_REPORT_PATTERN ]]; then
        reported=1
        echo "wine-env: Wine reported heap damage: ending the program (process $pid)" >&2
        kill "$pid" 2>/dev/null
      fi
      continue
    fi
    [ $got -gt 128 ] || break  # the end of the output
    [ -n "$line" ] && printf '%s' "$line" >&2
    # A process the program started may keep the output open after the program ended.
    kill -0 "$pid" 2>/dev/null || break
  done <"$fifo"
  wait "$pid"
  status=$?
  trap - TERM INT
  rm -f "$fifo"
  return $status
}

# The Windows path of a host path: Wine maps the host's root to drive Z:.
pairscope_winpath() {
  local p=$1
  echo "Z:${p//\//\\}"
}

# Runs pairscope_driver.exe (its path first, then its commands); its output without
# Windows line ends on stdout, its exit status as the result.
pairscope_run_driver() {
  local exe=$1
  shift
  pairscope_wine "$exe" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
