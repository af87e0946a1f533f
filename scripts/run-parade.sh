#!/usr/bin/env bash
# run-parade.sh: installs what is missing, builds the Windows configuration and opens the parade.
# With DISPLAY set it runs on that X display under wine until you press ESC; without one it runs
# on a private Xvfb for a few seconds and prints the path of a screenshot.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
echo "run-parade: checking the packages of scripts/deps.txt"
bash scripts/setup.sh
echo "run-parade: configuring build/windows"
mkdir -p build
cmake --preset windows >build/configure-windows.log 2>&1 || { cat build/configure-windows.log; exit 1; }
echo "run-parade: building zembrio.exe (a first build takes a few minutes)"
cmake --build build/windows -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target zembrio send_keys_win32
echo "run-parade: built build/windows/bin/zembrio.exe"
if [[ -n "${DISPLAY:-}" ]]; then
  echo "run-parade: opening the parade on $DISPLAY (ESC ends it)"
  # As the harness does: a first run creates the prefix without offering the Mono and Gecko
  # installers.
  export WINEPREFIX=${ZEMBRIO_WINEPREFIX:-$root/build/windows/wineprefix} WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
  exec wine build/windows/bin/zembrio.exe
fi
shot=$root/build/windows/parade.png
echo "run-parade: no DISPLAY: running the parade on a private Xvfb for a screenshot (a first run also creates the wine prefix)"
scripts/wine-harness.sh bash -c '
  trace=$(mktemp); export ZEMBRIO_TRACE_FILE=$trace
  wine build/windows/bin/zembrio.exe </dev/null >/dev/null 2>&1 & pid=$!
  for _ in $(seq 300); do grep -q popup.first-frame "$trace" && break; sleep 0.1; done
  sleep 2
  /usr/bin/python3 -c "from PIL import ImageGrab; ImageGrab.grab(xdisplay=\"$DISPLAY\").save(\"'"$shot"'\")"
  wine build/windows/bin/send_keys_win32.exe keys esc </dev/null >/dev/null 2>&1
  wait $pid; rm -f "$trace"'
echo "screenshot: $shot"
