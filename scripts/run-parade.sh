#!/usr/bin/env bash
# run-parade.sh: builds the Windows configuration and opens the parade.
# With DISPLAY set it runs on that X display under wine until you press ESC; without one it runs
# on a private Xvfb for a few seconds and prints the path of a screenshot.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset windows >/dev/null
cmake --build build/windows -j"$(nproc)" --target zembrio send_keys_win32 >/dev/null
if [[ -n "${DISPLAY:-}" ]]; then
  export WINEPREFIX=${ZEMBRIO_WINEPREFIX:-$root/build/windows/wineprefix} WINEDEBUG=-all
  exec wine build/windows/bin/zembrio.exe
fi
shot=$root/build/windows/parade.png
scripts/wine-harness.sh bash -c '
  trace=$(mktemp); export ZEMBRIO_TRACE_FILE=$trace
  wine build/windows/bin/zembrio.exe </dev/null >/dev/null 2>&1 & pid=$!
  for _ in $(seq 300); do grep -q popup.first-frame "$trace" && break; sleep 0.1; done
  sleep 2
  /usr/bin/python3 -c "from PIL import ImageGrab; ImageGrab.grab(xdisplay=\"$DISPLAY\").save(\"'"$shot"'\")"
  wine build/windows/bin/send_keys_win32.exe keys esc </dev/null >/dev/null 2>&1
  wait $pid; rm -f "$trace"'
echo "screenshot: $shot"
