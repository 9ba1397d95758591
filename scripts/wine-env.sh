# Sourced by scripts/test and scripts/demo: a private Wine prefix and, when there is
# no display, a private Xvfb. Everything started here is ended by pairscope_wine_stop,
# by process id and by this prefix's own wineserver only.
#   pairscope_wine_start PREFIX_DIR
#   pairscope_wine_stop

PAIRSCOPE_XVFB_PID=""

pairscope_wine_start() {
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
    wineboot -i >/dev/null 2>&1 || true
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
  # inherit that program's output pipe and keep ctest waiting until they exit.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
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
