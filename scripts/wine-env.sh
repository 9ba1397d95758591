# Sourced by scripts/test, scripts/demo and the end-to-end test: a private Wine prefix
# and, when there is no display, a private Xvfb, for the 32-bit or the 64-bit Windows
# build. Everything started here is ended by pairscope_wine_stop, by process id and by
# this prefix's own wineserver only.
#   pairscope_win32_exec_probe          can this machine execute 32-bit x86 code?
#   pairscope_wine_start PREFIX_DIR [win32|win64]
#   pairscope_wine PROGRAM [ARGS...]    runs a Windows program with the chosen loader
#   pairscope_wine_stop

PAIRSCOPE_XVFB_PID=""
# Debian's loaders. The `wine` command always picks the 32-bit one when wine32 is
# installed, so the 64-bit build names its loader outright.
PAIRSCOPE_WINE32_LOADER=/usr/lib/wine/wine
PAIRSCOPE_WINE64_LOADER=/usr/lib/wine/wine64
PAIRSCOPE_WINE=wine

# Answers 0 when 32-bit x86 code executes here (and the 32-bit Wine loader answers),
# 1 when this machine cannot execute 32-bit x86 code, 2 when it can but the 32-bit
# Wine is broken or missing: that is a fault to report, never a reason to skip.
# PAIRSCOPE_NO_WIN32_EXEC=1 answers 1 on any machine, to try the 64-bit fallback.
# The reason for a 2 is left in PAIRSCOPE_PROBE_ERROR.
pairscope_win32_exec_probe() {
  PAIRSCOPE_PROBE_ERROR=""
  case "${PAIRSCOPE_NO_WIN32_EXEC:-}" in
    ""|0) ;;
    *) return 1 ;;
  esac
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
  [[ "$ld" == *"Exec format error"* ]] && return 1
  PAIRSCOPE_PROBE_ERROR="$PAIRSCOPE_WINE32_LOADER --version failed: ${out:-no output}"
  return 2
}

pairscope_wine() { "$PAIRSCOPE_WINE" "$@"; }

# Chooses the loader for the build's architecture without starting anything (for a
# script that runs inside an environment started by pairscope_wine_start).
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

pairscope_wine_start() {
  pairscope_wine_select "${2:-win32}" || return 1
  export WINEPREFIX="$1"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -z "${DISPLAY:-}" ] || [ -n "${PAIRSCOPE_FORCE_XVFB:-}" ]; then
    local n
    for n in $(seq 91 140); do
      [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ] && continue
      Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      PAIRSCOPE_XVFB_PID=$!
      export DISPLAY=":${n}"
      local i
      for i in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X${n}" ] && break
        sleep 0.1
      done
      if kill -0 "$PAIRSCOPE_XVFB_PID" 2>/dev/null; then break; fi
      PAIRSCOPE_XVFB_PID=""
    done
    [ -n "$PAIRSCOPE_XVFB_PID" ] || { echo "could not start Xvfb" >&2; return 1; }
  fi
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    pairscope_wine wineboot -i >/dev/null 2>&1 || true
  fi
  # wineboot's server stays up a few seconds while it writes the registry: let it
  # finish, so the persistent server starts on a complete prefix. (A server that is
  # already persistent never ends, hence the bound; -w returns at once when no server
  # runs.)
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  # One persistent wineserver for the whole run: starting and killing one per test
  # process makes first calls flaky.
  wineserver -p >/dev/null 2>&1 || true
  # Start Wine's own services (services.exe, winedevice, explorer) now, with their
  # output going nowhere: started by the first test program instead, they would
  # inherit that program's output pipe and keep ctest waiting until they exit. This is
  # also the check that Wine runs at all.
  if ! pairscope_wine cmd /c exit </dev/null >/dev/null 2>&1; then
    echo "Wine could not run a program in $WINEPREFIX with $PAIRSCOPE_WINE" >&2
    return 1
  fi
}

# For a test script: joins the Wine environment that scripts/test started (WINEPREFIX
# and DISPLAY set), or starts one of its own in PREFIX_DIR. PAIRSCOPE_OWN_WINE is 1 when
# it started one, so that the script's clean-up ends only what it started.
#   pairscope_wine_join PREFIX_DIR win32|win64
pairscope_wine_join() {
  PAIRSCOPE_OWN_WINE=""
  if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    pairscope_wine_start "$1" "$2" || return 1
    PAIRSCOPE_OWN_WINE=1
  else
    pairscope_wine_select "$2" || return 1
  fi
  export WINEDEBUG=${WINEDEBUG:--all}
}

# Runs pairscope_driver.exe (its path first, then its commands); its output without
# Windows line ends on stdout, its exit status as the result.
pairscope_run_driver() {
  local exe=$1
  shift
  pairscope_wine "$exe" "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

pairscope_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "$PAIRSCOPE_XVFB_PID" ]; then
    kill "$PAIRSCOPE_XVFB_PID" 2>/dev/null || true
    wait "$PAIRSCOPE_XVFB_PID" 2>/dev/null || true
    PAIRSCOPE_XVFB_PID=""
  fi
}
