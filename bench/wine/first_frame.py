#!/usr/bin/python3
"""first_frame.py TRACE_FILE COMMAND...: starts COMMAND and prints two figures in milliseconds
from its start: until "popup.first-frame" appears in TRACE_FILE (the Present of the first
frame returned), and until the X display ($DISPLAY) first shows something other than black
on three sampled rows (an eighth down, the middle, a sixteenth from the bottom: the frame is
on the screen). Either is "none" when it has not happened after FIRST_FRAME_TIMEOUT seconds
(default 30). The programs measured show a black window before their first frame, and the
screen must be black when this starts. The process is left running."""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import time


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixel data and its layout.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("first_frame.py: cannot open the display")
root = x11.XDefaultRootWindow(display)
width = x11.XDisplayWidth(display, 0)
height = x11.XDisplayHeight(display, 0)
rows = [height // 8, height // 2, height - height // 16]


def screen_shows_something():
    for y in rows:
        image = x11.XGetImage(display, root, 0, y, width, 1, ALL_PLANES, ZPIXMAP)
        if not image:
            continue
        n = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, n)
        x11.XFree(image.contents.data)
        x11.XFree(image)
        # 24-bit depth comes as 32 bits a pixel; the padding byte is never set.
        if data.count(0) != n:
            return True
    return False


trace = sys.argv[1]
if screen_shows_something():
    sys.exit("first_frame.py: the screen is not black before the start")
open(trace, "w").close()
start = time.monotonic()
proc = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
limit = float(os.environ.get("FIRST_FRAME_TIMEOUT", "30"))
traced = shown = None
while time.monotonic() - start < limit and (traced is None or shown is None):
    now = (time.monotonic() - start) * 1000
    if traced is None:
        with open(trace, "rb") as f:
            if b"popup.first-frame" in f.read():
                traced = now
    if shown is None and screen_shows_something():
        shown = now
    time.sleep(0.001)
print(" ".join("none" if v is None else f"{v:.0f}" for v in (traced, shown)))
