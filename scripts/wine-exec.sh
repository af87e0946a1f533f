#!/usr/bin/env bash
# Runs one Windows executable under wine inside the harness's prefix and display.
if [[ -z "${WINEPREFIX:-}" || -z "${DISPLAY:-}" ]]; then
  echo "wine-exec: run the Windows tests through scripts/wine-harness.sh" >&2
  exit 125
fi
exec wine "$@"
