#!/usr/bin/python3
"""first_frame.py TRACE_FILE COMMAND...: starts COMMAND and prints the milliseconds from its
start until "popup.first-frame" appears in TRACE_FILE (polled every millisecond), or "none"
after FIRST_FRAME_TIMEOUT seconds (default 30). The process is left running."""
import os
import subprocess
import sys
import time

trace = sys.argv[1]
open(trace, "w").close()
start = time.monotonic()
proc = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
limit = float(os.environ.get("FIRST_FRAME_TIMEOUT", "30"))
while time.monotonic() - start < limit:
    with open(trace, "rb") as f:
        if b"popup.first-frame" in f.read():
            print(f"{(time.monotonic() - start) * 1000:.0f}")
            break
    time.sleep(0.001)
else:
    print("none")
