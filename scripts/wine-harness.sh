#!/usr/bin/env bash
# wine-harness.sh COMMAND [ARGS...]
# Runs COMMAND with a private Xvfb display and a private wine prefix (build/windows/wineprefix),
# then stops every process it started: the wineserver of the prefix and the Xvfb.
# ZEMBRIO_XVFB_SCREEN sets the screen (default 1280x720x24; the benchmarks use 1920x1080x24).
set -u
# With address-space randomisation a new wine process now and then finds the fixed address of
# its shared user data taken ("failed to map the shared user data: c0000018") and dies before
# it starts: CreateProcess fails with 1359, or a test program ends at once with no output.
# Everything the harness starts inherits a fixed layout instead.
if [[ -z ${ZEMBRIO_FIXED_LAYOUT:-} ]]; then
  export ZEMBRIO_FIXED_LAYOUT=1
  exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZEMBRIO_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko installers; winedbg disabled so a crash exits with its code instead of a modal dialog.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free display: no lock file and no socket.
for n in $(seq 91 199); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
    Xvfb ":$n" -screen 0 "${ZEMBRIO_XVFB_SCREEN:-1280x720x24}" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 100); do
      xdpyinfo >/dev/null 2>&1 && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if xdpyinfo >/dev/null 2>&1; then break; fi
    kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
  fi
done
if [[ -z "$xvfb_pid" ]]; then
  echo "wine-harness: could not start Xvfb" >&2
  exit 1
fi

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
fi
# Unmanaged windows: without a window manager wine waits 2 s on every DestroyWindow.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
# A persistent server plus a prewarm whose stderr goes nowhere: otherwise the server and the
# wine system processes inherit the first test's pipes and ctest waits on them.
wineserver -p >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1

"$@"
rc=$?
cleanup
trap - EXIT
exit $rc
