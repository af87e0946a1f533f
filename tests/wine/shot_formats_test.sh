#!/usr/bin/env bash
# shot_formats_test.sh BIN_DIR
# The real zembrio.exe under wine writes `shot` as PNG, JPEG, BMP and GIF by the file's
# extension, with a temporary %APPDATA%; Pillow opens each at 1920 x 1080: the BMP equals the
# PNG pixel for pixel, the JPEG and the one-frame GIF stay close to it, the same frame gives the
# same bytes (and names in any letter case pick the format); another extension fails with a
# line that lists the extensions it takes.
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/appdata" "$work/out"
export APPDATA=$(winepath -w "$work/appdata" 2>/dev/null)
[[ -n $APPDATA ]] || fail "no windows path for the temporary APPDATA"
cd "$work/out" || fail "no work folder"
for name in out.png out.jpg out.jpeg SHOT.JPG out.bmp out.gif again.GIF; do
    msg=$(wine "$bin/zembrio.exe" shot "$name" 2>"$work/err" </dev/null | tr -d '\r')
    rc=${PIPESTATUS[0]}
    [[ $rc == 0 ]] || fail "shot $name ended with $rc: $(cat "$work/err")"
    [[ $msg == "zembrio: shot written to $name" ]] || fail "shot $name printed: $msg"
    [[ ! -s $work/err ]] || fail "shot $name wrote on standard error: $(cat "$work/err")"
done
msg=$(wine "$bin/zembrio.exe" shot out.tga 2>&1 >/dev/null </dev/null | tr -d '\r')
[[ $msg == "zembrio: could not write the shot: no picture format for out.tga: the extension must be .png, .jpg, .jpeg, .bmp or .gif" ]] ||
    fail "shot out.tga said: $msg"
[[ ! -e out.tga ]] || fail "out.tga was written"
/usr/bin/python3 - <<'PY' || fail "the pictures differ"
from PIL import Image, ImageChops, ImageStat
png = Image.open("out.png"); png.load()
assert png.format == "PNG" and png.size == (1920, 1080), (png.format, png.size)
ref = png.convert("RGB")
bmp = Image.open("out.bmp")
assert bmp.format == "BMP" and bmp.size == (1920, 1080), (bmp.format, bmp.size)
assert ImageChops.difference(bmp.convert("RGB"), ref).getbbox() is None, "the BMP differs from the PNG"
jpegs = [open(n, "rb").read() for n in ("out.jpg", "out.jpeg", "SHOT.JPG")]
assert jpegs[0] == jpegs[1] == jpegs[2], "the same frame gave different JPEG bytes"
jpg = Image.open("out.jpg")
assert jpg.format == "JPEG" and jpg.size == (1920, 1080), (jpg.format, jpg.size)
diff = ImageChops.difference(jpg.convert("RGB"), ref)
mean = sum(ImageStat.Stat(diff).mean) / 3
assert mean < 2.0, f"mean difference {mean:.2f}"
print(f"jpeg mean difference {mean:.3f}")
gifs = [open(n, "rb").read() for n in ("out.gif", "again.GIF")]
assert gifs[0] == gifs[1], "the same frame gave different GIF bytes"
gif = Image.open("out.gif")
assert gif.format == "GIF" and gif.size == (1920, 1080), (gif.format, gif.size)
assert getattr(gif, "n_frames", 1) == 1, gif.n_frames
diff = ImageChops.difference(gif.convert("RGB"), ref)
gmean = sum(ImageStat.Stat(diff).mean) / 3
assert gmean < 4.0, f"gif mean difference {gmean:.2f}"
print(f"gif mean difference {gmean:.3f}")
PY
echo "shot formats: ok"
