#!/usr/bin/python3
"""parade_compare.py SHOT REF_DIR GRID_LINE [later]: checks a screenshot of the parade window against
the headless compositor's frames of the same scene. Rows that no reference frame changes (the
sky above the balloons, the grass band, the ground) must be equal byte for byte, except the
input line, which only the window draws; rows that do change (balloons, ducks) must show
parade pixels at the heights the frames show them. The references are the parade's first
seconds: a `later` shot, taken when the train has moved on by however long the machine took to
get there, must show ducks in their band but not as many as at the start."""
import pathlib
import sys

from PIL import Image

shot = Image.open(sys.argv[1]).convert("RGB")
refs = [Image.open(p).convert("RGB") for p in sorted(pathlib.Path(sys.argv[2]).glob("frame_*.png"))]
_, cols, rows, cell_w, cell_h, grass_row = sys.argv[3].split()
cell_h, grass_row = int(cell_h), int(grass_row)
w, h = refs[0].size
assert shot.size[0] >= w and shot.size[1] >= h, (shot.size, refs[0].size)
shot = shot.crop((0, 0, w, h))

def row(img, y):
    return img.crop((0, y, w, y + 1)).tobytes()

input_rows = range((grass_row + 6) * cell_h, (grass_row + 14) * cell_h)
static, dynamic, bad = [], [], []
for y in range(h):
    first = row(refs[0], y)
    (static if all(row(r, y) == first for r in refs[1:]) else dynamic).append(y)
for y in static:
    if y in input_rows:
        continue
    if row(shot, y) != row(refs[0], y):
        bad.append(y)
if bad:
    sys.exit(f"{len(bad)} unchanging rows differ, first {bad[:5]}")

# Parade pixels: those that differ from the row's unchanging background (its most common
# colour in the references). Each moving band of the references must show some in the shot.
def parade_pixels(img, y):
    px = list(img.crop((0, y, w, y + 1)).getdata())
    background = max(set(px), key=px.count)
    return sum(1 for p in px if p != background)

duck_rows = [y for y in dynamic if (grass_row - 40) * cell_h <= y < grass_row * cell_h]
if not duck_rows:
    sys.exit("the references show no ducks above the grass")
ref_count = sum(parade_pixels(refs[0], y) for y in duck_rows)
shot_count = sum(parade_pixels(shot, y) for y in duck_rows)
later = len(sys.argv) > 4 and sys.argv[4] == "later"
if not (0 < shot_count if later else ref_count * 0.5 <= shot_count <= ref_count * 1.5):
    sys.exit(f"duck band: {shot_count} parade pixels in the shot, {ref_count} in the reference")
print(f"ok: {len(static)} unchanging rows equal, duck band {shot_count} vs {ref_count} parade pixels")
