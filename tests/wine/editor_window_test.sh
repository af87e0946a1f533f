#!/usr/bin/env bash
# editor_window_test.sh BIN_DIR [normal|degraded|badsize|draft|keys|alt-f4|wheel|touchpad|parade|screen|close-typing|locked|tracks|slots|held]
# Runs the real zembrio.exe `editor` verb under wine on the harness's display: the window's
# class, title, size and place for two monitors, its trace lines, clicks on canvas cells and
# Enter saving a sprite that config.toml then assigns, Ctrl+Z, ESC ending it with 0; a size of
# 0 ending it with 2; with Direct3D off the GPU-unavailable title and ESC still ending with 0;
# a drawing closed unsaved keeping its draft; AltGr+Z taking nothing back, Ctrl+Z a stroke and
# F1 with a Right arrow changing loop_seconds in config.toml; a note left unsaved in TRK reported at close;
# Alt+F4 closing the window from CFG, where ESC would only go back to the canvas; a tilted
# wheel scrolling the canvas sideways under the clicks; a touchpad's quarter notches scrolling
# its rows once four of them make a notch; F2 in the real parade opening the window; a
# screenshot after F1, Down and Right equal to the native golden of those inputs; a MESSAGE
# being typed written by the close, by Alt+F4 and by a WM_CLOSE as the daemon's chord sends
# it, without the chord's own key; with config.toml's lock held by another process, a
# settings change failing on screen with "SAVE FAILED" while the window answers the next key
# within 0.5 s, and landing once the lock is free; in TRK, a 32-step track opened on an 8-step
# strip saved with one note taken off keeping its other 31, SAVE under another track's name
# and over a track that failed to load leaving those files as they were; a save, an ASSIGN and
# a CLEAR each changing only their slot's line while another process assigns slots too; with
# config.toml held open by another program, the same failure on screen within 0.5 s naming the
# file and the cause, both files as they were; with config.toml.bak held, the change written and
# the status saying that its backup was not.
set -u
bin=$1
mode=${2:-normal}
work=$(mktemp -d)
export ZEMBRIO_TRACE_FILE=$work/trace.txt
exe_win=$(winepath -w "$bin/zembrio.exe" 2>/dev/null)
ours() {  # ours [TEXT]: our zembrio.exe processes (on this run's display) whose command line holds TEXT
    local p
    for p in $(ps -eo pid=,args= | grep -F "$exe_win${1:+ $1}" | grep -v grep | awk '{print $1}'); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY" && echo "$p"
    done
}
fail() {
    echo "FAIL: $*"; echo "--- trace"; cat "$ZEMBRIO_TRACE_FILE" 2>/dev/null; echo "--- output"; cat "$work/out.txt" 2>/dev/null
    for p in $(ours); do kill "$p" 2>/dev/null; done
    exit 1
}
wait_trace() {  # wait_trace TEXT SECONDS
    for _ in $(seq $(( $2 * 10 ))); do grep -q -- "$1" "$ZEMBRIO_TRACE_FILE" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
probe() { wine "$bin/send_keys_win32.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
keys() { wine "$bin/send_keys_win32.exe" keys "$@" </dev/null >/dev/null 2>&1; }
appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
cfg=$(winepath -u "$appdata" 2>/dev/null)/ZEmbrio/ZEmbrio/config
[[ -n $appdata && $cfg == /* ]] || fail "no configuration folder"
cleanup() { rm -rf "$work" "$cfg/config.toml" "$cfg/config.toml.bak" "$cfg/drawn" "$cfg/tracks"; }
cleanup_degraded() { wine reg delete 'HKCU\Software\Wine\Direct3D' /v renderer /f </dev/null >/dev/null 2>&1; cleanup; }
rm -rf "$cfg/config.toml" "$cfg/config.toml.bak" "$cfg/drawn" "$cfg/tracks"
mkdir -p "$cfg"  # the runs that write config.toml first need its folder in a fresh prefix
trap 'cleanup' EXIT

launch() {  # launch ARGS...: zembrio.exe in the background as $pid
    wine "$bin/zembrio.exe" "$@" </dev/null >"$work/out.txt" 2>&1 &
    pid=$!
}
start() {  # start W H: the editor for a monitor of W x H at the origin
    : >"$ZEMBRIO_TRACE_FILE"
    launch editor --origin 0,0 --size "$1,$2"
    wait_trace editor.window-created 30 || fail "no window"
    # Keys go to the window with the focus: none are sent before the editor has it. Now and
    # then wine leaves a new editor out of the foreground (seen on a loaded machine); the test
    # then hands it over, as a click would, and says so.
    for _ in $(seq 50); do [[ $(probe foreground) == ZEmbrioEditor ]] && return 0; sleep 0.1; done
    echo "the editor is not in the foreground: made so"
    for _ in $(seq 100); do probe front ZEmbrioEditor >/dev/null && return 0; sleep 0.1; done
    fail "the editor did not get the focus"
}
ended() {  # ended WHAT: the process ends within 10 s after WHAT, with 0
    for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && fail "still running after $1"
    wait $pid
    local rc=$?
    [[ $rc == 0 ]] || fail "exit code $rc"
    # An ended program's Linux process may outlive its exit by up to half a second.
    for _ in $(seq 100); do [[ -z $(ours) ]] && break; sleep 0.1; done
    [[ -z $(ours) ]] || fail "a zembrio.exe is left running"
}
finish() {  # ESC until the process ends; its exit code must be 0
    for _ in 1 2 3; do
        keys esc
        for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
        kill -0 $pid 2>/dev/null || break
    done
    ended ESC
}
# A click at window pixel (X, Y) of the window at (OX, OY).
click() { wine "$bin/send_keys_win32.exe" click $(( $3 + $1 )) $(( $4 + $2 )) </dev/null >/dev/null 2>&1; }
# ink_at CELLS MESSAGE: once sprite-1.json is saved, its first frame is inked at exactly the cells
# CELLS, a Python expression of the frame's column count `cols`.
ink_at() {
    local file=$cfg/drawn/drawn/sprites/sprite-1.json
    for _ in $(seq 300); do [[ -s $file ]] && break; sleep 0.1; done
    /usr/bin/python3 - "$file" "$1" <<'PY' || fail "$2: $(head -c 600 "$file")"
import json, sys
f = json.load(open(sys.argv[1], encoding="utf-8"))["frames"][0]
ink = [i for i, c in enumerate(f["chars"]) if c != " "]
want = eval(sys.argv[2], {"cols": f["cols"]})
assert ink == want, ink
PY
}

# The window of a 1280 x 720 monitor lies at (-32, 60), 1344 x 600: the display shows its
# columns 32 to 1311. `screen wait GOLDEN Y0 Y1` waits (30 s at most) until the window's rows
# Y0 to Y1 on the display equal those of a native golden of that window size. `screen answer
# GOLDEN KEYS...` sends the keys and measures, from the moment the last one went, how long
# the window takes to show the golden's status line; it then checks that the status band
# shows a line as long as a failure's and keeps the display as shot.png.
cat >"$work/screen.py" <<'PY'
import os, subprocess, sys, time
from PIL import Image, ImageGrab
display, work, op = sys.argv[1], sys.argv[2], sys.argv[3]
golden = Image.open(sys.argv[4]).convert("RGB")
def shown(y0, y1):
    return ImageGrab.grab(bbox=(0, 60 + y0, 1280, 60 + y1), xdisplay=display).convert("RGB")
def wait(y0, y1, seconds):
    want = golden.crop((32, y0, 1312, y1)).tobytes()
    deadline = time.monotonic() + seconds
    while shown(y0, y1).tobytes() != want:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True
if op == "wait":
    y0, y1 = int(sys.argv[5]), int(sys.argv[6])
    sys.exit(0 if wait(y0, y1, 30) else f"the window never showed rows {y0} to {y1} of {sys.argv[4]}")
# answer: the status line is the band's first text row (window rows 490 to 540), the status
# the row below it (550 to 600).
sent = subprocess.run(["wine", sys.argv[5], "keys"] + sys.argv[6:], stdin=subprocess.DEVNULL,
                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
last = float(sent.split()[-1])
if not wait(490, 540, 30):
    sys.exit("the status line never became the golden's")
answered = time.time() - last
shot = ImageGrab.grab(xdisplay=display).convert("RGB")
shot.save(work + "/shot.png")
# The status's yellow (255, 255, 80), blended with black by the glyphs' coverage.
band = shot.crop((0, 60 + 550, 1280, 60 + 600))
xs = [i % 1280 for i, (r, g, b) in enumerate(band.getdata()) if r == g and r > 60 and 2 * b < r]
reach = max(xs) + 32 if xs else None
print(f"answered {answered:.3f} s after the key; the status reaches window x {reach}")
if answered >= 0.5:
    sys.exit(f"the window answered {answered:.3f} s after the key")
# "SAVED LOOP SECONDS" would end near window x 560; a failure naming the file runs past 1000
# (STATUS_REACH asks for another reach).
if reach is None or reach < int(os.environ.get("STATUS_REACH", "1000")):
    sys.exit(f"the status band shows no line as long as wanted (it reaches {reach})")
PY
screen() { /usr/bin/python3 "$work/screen.py" "$DISPLAY" "$work" "$@"; }
goldens=$(dirname "$0")/../data/editor
# message_text: the [message] text config.toml holds (empty when it holds none).
message_text() {
    /usr/bin/python3 -c 'import sys, tomllib; print(tomllib.load(open(sys.argv[1], "rb")).get("message", {}).get("text", ""))' \
        "$cfg/config.toml"
}

case $mode in
badsize)
    wine "$bin/zembrio.exe" editor --origin 0,0 --size 0,1080 </dev/null >"$work/out.txt" 2>"$work/err.txt"
    rc=$?
    [[ $rc == 2 ]] || fail "exit code $rc"
    # The command line refuses a zero side before the editor starts.
    grep -qF 'bad --size "0,1080"' "$work/err.txt" || fail "stderr: $(cat "$work/err.txt")"
    ! grep -q editor.spawn "$ZEMBRIO_TRACE_FILE" 2>/dev/null || fail "the editor started"
    ;;
degraded)
    wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d no3d /f </dev/null >/dev/null 2>&1
    trap 'cleanup_degraded' EXIT
    start 1280 720
    wait_trace "editor.gpu init unavailable, degraded" 30 || fail "not degraded"
    for _ in $(seq 300); do [[ $(probe window ZEmbrioEditor) == *"ZEmbrio - GPU UNAVAILABLE" ]] && break; sleep 0.1; done
    [[ $(probe window ZEmbrioEditor) == *"ZEmbrio - GPU UNAVAILABLE" ]] || fail "title: $(probe window ZEmbrioEditor)"
    finish
    ;;
normal)
    start 1920 1080
    wait_trace editor.renderer-ready 30 || fail "no renderer"
    wait_trace editor.first-frame 30 || fail "no first frame"
    [[ $(probe window ZEmbrioEditor) == "72 108 1776 864 1776 864 ZEmbrio - editor" ]] ||
        fail "1920 x 1080 window: $(probe window ZEmbrioEditor)"
    finish
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    [[ $(probe window ZEmbrioEditor) == "-32 60 1344 600 1344 600 ZEmbrio - editor" ]] ||
        fail "1280 x 720 window: $(probe window ZEmbrioEditor)"
    # Canvas cells: the canvas begins 96 pixels down (four 24-pixel rows), cells are 16 x 24.
    click 104 156 -32 60
    click 120 156 -32 60
    keys enter
    for _ in $(seq 300); do [[ -s $cfg/drawn/drawn/sprites/sprite-1.json ]] && break; sleep 0.1; done
    [[ -s $cfg/drawn/drawn/sprites/sprite-1.json ]] || fail "no sprite-1.json"
    /usr/bin/python3 - "$cfg/drawn/drawn/sprites/sprite-1.json" <<'PY' || fail "sprite-1.json does not hold the two cells: $(head -c 600 "$cfg/drawn/drawn/sprites/sprite-1.json")"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
# Two neighbouring cells (columns 6 and 7 of row 2) in the default tool's glyph, on the
# full-width canvas of a big sprite.
f = doc["frames"][0]
chars = f["chars"]
ink = [i for i, c in enumerate(chars) if c != " "]
assert [chars[i] for i in ink] == ["x", "x"], ink
assert ink == [2 * f["cols"] + 6, 2 * f["cols"] + 7], (ink, f["cols"])
PY
    for _ in $(seq 300); do grep -q '^big_1 = "sprite-1"' "$cfg/config.toml" 2>/dev/null && break; sleep 0.1; done
    grep -q '^big_1 = "sprite-1"' "$cfg/config.toml" || fail "config.toml does not assign sprite-1"
    finish
    ;;
draft)
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    click 104 156 -32 60
    finish
    [[ -n $(find "$cfg/drawn/drawn/drafts" -type f 2>/dev/null) ]] || fail "no draft kept: $(find "$cfg/drawn" 2>/dev/null)"
    [[ -e $cfg/drawn/drawn/sprites/sprite-1.json ]] && fail "closing saved the drawing"
    # The next editor offers the draft: Enter takes it onto the canvas, a second Enter saves it.
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    keys enter enter
    for _ in $(seq 300); do [[ -s $cfg/drawn/drawn/sprites/sprite-1.json ]] && break; sleep 0.1; done
    /usr/bin/python3 - "$cfg/drawn/drawn/sprites/sprite-1.json" <<'PY' || fail "the draft was not offered back"
import json, sys
f = json.load(open(sys.argv[1], encoding="utf-8"))["frames"][0]
ink = [i for i, c in enumerate(f["chars"]) if c != " "]
assert ink == [2 * f["cols"] + 6], ink
PY
    finish
    ;;
keys)
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    click 104 156 -32 60
    click 120 156 -32 60
    # AltGr (left Control with right Alt) is no Control: its Z takes nothing back, Ctrl+Z the
    # second cell.
    keys altgr-z ctrl-z enter
    for _ in $(seq 300); do [[ -s $cfg/drawn/drawn/sprites/sprite-1.json ]] && break; sleep 0.1; done
    /usr/bin/python3 - "$cfg/drawn/drawn/sprites/sprite-1.json" <<'PY' || fail "AltGr+Z undid, or Ctrl+Z did not take the second cell back"
import json, sys
f = json.load(open(sys.argv[1], encoding="utf-8"))["frames"][0]
ink = [i for i, c in enumerate(f["chars"]) if c != " "]
assert ink == [2 * f["cols"] + 6], ink
PY
    # The first settings row is LOOP SECONDS (20 by default); one step right writes it.
    keys f1 right
    for _ in $(seq 300); do grep -q '^loop_seconds = ' "$cfg/config.toml" 2>/dev/null &&
        ! grep -Eq '^loop_seconds = 20(\.0)?$' "$cfg/config.toml" && break; sleep 0.1; done
    grep -q '^loop_seconds = ' "$cfg/config.toml" && ! grep -Eq '^loop_seconds = 20(\.0)?$' "$cfg/config.toml" ||
        fail "loop_seconds unchanged: $(grep loop_seconds "$cfg/config.toml")"
    # F3: the note strip lies on the second body row; a note placed and never saved is
    # reported when the editor closes (ESC back to DRAW, then ESC again).
    keys f3
    click 104 132 -32 60
    finish
    grep -q "editor: track notes were never saved" "$ZEMBRIO_TRACE_FILE" || fail "no warning about the unsaved notes"
    ;;
wheel)
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    # Two notches right, a click, one notch left, a click at the same place: the clicks land
    # on canvas columns 6 + 2 and 6 + 1 of row 2.
    keys wheel-right wheel-right
    click 104 156 -32 60
    keys wheel-left
    click 104 156 -32 60
    keys enter
    ink_at "[2 * cols + 7, 2 * cols + 8]" "the tilted wheel did not scroll the canvas"
    finish
    ;;
alt-f4)
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    keys f1 alt-f4  # from CFG, where ESC would only go back to the canvas
    ended Alt+F4
    ;;
touchpad)
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    # The pointer over the canvas, where the wheel scrolls rows. Three quarter notches toward
    # the user do not scroll yet, so the click lands on canvas row 2; the fourth completes a
    # notch, and a click at the same place lands on row 3.
    wine "$bin/send_keys_win32.exe" point $(( -32 + 104 )) $(( 60 + 156 )) </dev/null >/dev/null 2>&1 || fail "no pointer move"
    keys wheel-down:30 wheel-down:30 wheel-down:30
    click 104 156 -32 60
    keys wheel-down:30
    click 104 156 -32 60
    keys enter
    ink_at "[2 * cols + 6, 3 * cols + 6]" "the quarter notches did not scroll the canvas by one row"
    finish
    ;;
parade)
    : >"$ZEMBRIO_TRACE_FILE"
    launch popup --origin 0,0 --size 1280,720 --scale 1
    wait_trace popup.first-frame 30 || fail "no parade"
    keys f2
    wait_trace popup.editor_spawned 10 || fail "F2 started no editor"
    wait_trace editor.first-frame 30 || fail "the editor window drew nothing"
    [[ $(probe window ZEmbrioEditor) == "-32 60 1344 600 1344 600 ZEmbrio - editor" ]] ||
        fail "editor window from the parade: $(probe window ZEmbrioEditor)"
    # A sprite drawn and saved there reaches the running parade through its configuration watch.
    click 104 156 -32 60
    keys enter
    for _ in $(seq 300); do grep -q '^big_1 = "sprite-1"' "$cfg/config.toml" 2>/dev/null && break; sleep 0.1; done
    grep -q '^big_1 = "sprite-1"' "$cfg/config.toml" || fail "the editor's save did not assign sprite-1"
    wait_trace "config.reload applied with 1 drawn assets" 10 || fail "the parade did not load the new sprite"
    probe close "ZEmbrio - editor" >/dev/null
    for _ in $(seq 100); do [[ -z $(ours editor) ]] && break; sleep 0.1; done
    [[ -z $(ours editor) ]] || fail "the editor stayed open"
    finish
    ;;
screen)
    # The native screens test's configuration and its first CFG step (FPS CAP one step up):
    # the window must show its golden. The display is 1280 wide, the window 1344 at x = -32,
    # so the 1280 columns from window x 32 are compared.
    printf '%s\n' '# my parade' 'fps_cap = 30  # smooth enough' '' '[balloons]' 'balloon_radius_rows = 8  # round' \
        '' '[message]' 'text = ""  # nothing yet' '' '[audio]' '# the tune' 'strip_steps = 64' >"$cfg/config.toml"
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    golden=$(dirname "$0")/../data/editor/1344x600-cfg-step.png
    # The status shows for 2.5 s after the step, so the display is watched from before the
    # keys are sent until a frame equals the golden.
    cat >"$work/compare.py" <<'PY'
import sys, time
from PIL import Image, ImageChops, ImageGrab
golden = Image.open(sys.argv[1]).convert("RGB").crop((32, 0, 1312, 600))
deadline = time.monotonic() + 30
while True:
    shot = ImageGrab.grab(xdisplay=sys.argv[2]).convert("RGB").crop((0, 60, 1280, 660))
    diff = ImageChops.difference(shot, golden)
    box = diff.getbbox()
    if box is None:
        sys.exit(0)
    if time.monotonic() > deadline:
        break
    time.sleep(0.02)
shot.save(sys.argv[3] + "/shot.png")
count = sum(1 for p in diff.getdata() if p != (0, 0, 0))
sys.exit(f"{count} pixels differ inside {box}")
PY
    /usr/bin/python3 "$work/compare.py" "$golden" "$DISPLAY" "$work" &
    compare=$!
    keys f1 down right
    wait $compare || fail "the window differs from $golden"
    grep -q '^fps_cap = 35' "$cfg/config.toml" || fail "FPS CAP not stepped: $(grep fps_cap "$cfg/config.toml")"
    finish
    ;;
close-typing)
    # The text being typed into MESSAGE is on screen (as the native session shows it) before
    # the close: a close that does not write it loses it. In the chord's pass the chord's keys
    # reach the editor first (the daemon's hook passes them on), then the daemon's WM_CLOSE:
    # the chord's letter must not join the text.
    for how in alt-f4 wm-close chord; do
        rm -f "$cfg/config.toml"
        start 1280 720
        wait_trace editor.first-frame 30 || fail "no first frame"
        keys f1 down down down down down down down down down down down down down down down enter \
            h e l l o minus p a r a d e
        screen wait "$goldens/1344x600-cfg-typing.png" 490 540 || fail "$how: the typed text is not shown"
        if [[ $how == alt-f4 ]]; then
            keys alt-f4
        else
            [[ $how == chord ]] && keys ctrl-shift-d
            # As the daemon's editor chord closes an open editor.
            probe close "ZEmbrio - editor" >/dev/null || fail "no editor window to close"
        fi
        ended "$how"
        [[ $(message_text) == hello-parade ]] || fail "$how: MESSAGE holds \"$(message_text)\""
    done
    ;;
locked)
    # FPS CAP 35, as in the native CFG step's golden, whose status line the Down key brings.
    printf 'fps_cap = 35\n' >"$cfg/config.toml"
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    keys f1
    screen wait "$goldens/1344x600-cfg-step.png" 0 96 || fail "F1 did not open the settings"
    wine "$bin/config_lock_probe.exe" 6 </dev/null >"$work/lock.txt" 2>&1 &
    holder=$!
    for _ in $(seq 300); do grep -q locked "$work/lock.txt" && break; sleep 0.1; done
    grep -q locked "$work/lock.txt" || fail "the lock was not taken: $(cat "$work/lock.txt")"
    # Right steps LOOP SECONDS, whose write meets the held lock; Down must show at once.
    screen answer "$goldens/1344x600-cfg-step.png" "$bin/send_keys_win32.exe" right down ||
        fail "while another process held the lock"
    [[ -n ${EDITOR_TEST_SHOTS:-} ]] && cp "$work/shot.png" "$EDITOR_TEST_SHOTS/locked.png"
    ! grep -q '^loop_seconds' "$cfg/config.toml" || fail "written under another process's lock: $(cat "$cfg/config.toml")"
    ! grep -q released "$work/lock.txt" || fail "the holder let go before the checks"
    wait $holder
    grep -q released "$work/lock.txt" || fail "the holder failed: $(cat "$work/lock.txt")"
    # The lock free again: the same change lands.
    keys up right
    for _ in $(seq 300); do grep -q '^loop_seconds = ' "$cfg/config.toml" && break; sleep 0.1; done
    grep -Eq '^loop_seconds = 49\.97' "$cfg/config.toml" || fail "loop_seconds not written: $(cat "$cfg/config.toml")"
    finish
    ;;
tracks)
    # tune: a note on each of steps 0 to 31, pitch 48 + step % 12; march: another track;
    # broken: one with a trailing comma, which does not load.
    mkdir -p "$cfg/tracks"
    /usr/bin/python3 - "$cfg/tracks" <<'PY'
import json, sys
notes = [{"step": k, "pitch": 48 + k % 12, "duration_steps": 1, "velocity": 100} for k in range(32)]
json.dump({"version": 1, "notes": notes}, open(sys.argv[1] + "/tune.json", "w"), indent=2)
json.dump({"version": 1, "notes": notes[:3]}, open(sys.argv[1] + "/march.json", "w"), indent=2)
open(sys.argv[1] + "/broken.json", "w").write('{"version": 1, "notes": [],}')
PY
    cp "$cfg/tracks/march.json" "$work/march.json"
    cp "$cfg/tracks/broken.json" "$work/broken.json"
    # saved_as NAME NOTES: NAME.json holds exactly the notes NOTES, a Python list of (step,
    # pitch); every note lasts one step at velocity 100.
    saved_as() {
        local file=$cfg/tracks/$1.json
        for _ in $(seq 300); do [[ -s $file ]] && break; sleep 0.1; done
        /usr/bin/python3 - "$file" "$2" <<'PY' || fail "$1.json: $(head -c 600 "$file")"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
want = [{"step": k, "pitch": p, "duration_steps": 1, "velocity": 100} for k, p in eval(sys.argv[2])]
assert doc == {"version": 1, "notes": want}, doc
PY
    }
    # The strip's note row is the second body row (window y 132), step s at x = 16 s + 8;
    # SAVE is the top bar's last 156 pixels (window x 1188 to 1343).
    printf '[audio]\ntrack = "tune"\nstrip_steps = 8\n' >"$cfg/config.toml"
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    keys f3
    click 104 132 -32 60  # slot 6 shows step 30's note: it goes
    click 1260 40 -32 60
    for _ in $(seq 300); do [[ -e $cfg/tracks/tune.json.bak ]] && break; sleep 0.1; done
    saved_as tune "[(k, 48 + k % 12) for k in range(32) if k != 30]"
    # march is another track's name; the editor takes the keys in order, so once march2.json
    # is there the SAVE under march has been answered.
    keys backspace backspace backspace backspace m a r c h
    click 1260 40 -32 60
    keys 2
    click 1260 40 -32 60
    saved_as march2 "[(k, 48 + k % 12) for k in range(32) if k != 30]"
    cmp -s "$cfg/tracks/march.json" "$work/march.json" || fail "march.json was saved over: $(cat "$cfg/tracks/march.json")"
    [[ ! -e $cfg/tracks/march.json.bak ]] || fail "march.json was replaced"
    finish
    # The configured track fails to load: SAVE does not write over it.
    printf '[audio]\ntrack = "broken"\nstrip_steps = 8\n' >"$cfg/config.toml"
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    keys f3
    click 104 132 -32 60
    click 1260 40 -32 60
    keys 2
    click 1260 40 -32 60
    saved_as broken2 "[(6, 48)]"
    wait_trace "editor.track error: invalid json at" 10 || fail "broken.json loaded"
    cmp -s "$cfg/tracks/broken.json" "$work/broken.json" || fail "broken.json was saved over: $(cat "$cfg/tracks/broken.json")"
    [[ ! -e $cfg/tracks/broken.json.bak ]] || fail "broken.json was replaced"
    finish
    ;;
slots)
    # Assignments to art not drawn yet, a comment, a comment after a value, an unknown key and
    # the blank line after the table: each write below changes only its slot's line.
    printf '%s\n' '# my parade' '[assignments]' '# drawn later' 'small_7 = "notyet"' \
        'small_8 = "prev8"  # not drawn yet' 'hint = "kept"' '' '[sky]' 'enabled = true' >"$cfg/config.toml"
    # slot_file LINES...: within 30 s config.toml is, byte for byte, the file above with
    # LINES as its [assignments] table's lines after the comment.
    slot_file() {
        local want
        want=$(printf '%s\n' '# my parade' '[assignments]' '# drawn later' "$@" '' '[sky]' 'enabled = true'; echo .)
        for _ in $(seq 300); do [[ $(cat "$cfg/config.toml"; echo .) == "$want" ]] && return 0; sleep 0.1; done
        return 1
    }
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    # Another process assigns a slot while the editor is open.
    wine "$bin/zembrio.exe" assign small_6 later-art </dev/null >"$work/assign.txt" 2>&1 ||
        fail "assign small_6: $(cat "$work/assign.txt")"
    # A cell painted and Enter: the sprite saved as sprite-1 and big_1 assigned to it.
    click 104 156 -32 60
    keys enter
    slot_file 'small_7 = "notyet"' 'small_8 = "prev8"  # not drawn yet' 'hint = "kept"' 'small_6 = "later-art"' \
        'big_1 = "sprite-1"' || fail "the save changed more than big_1: $(cat "$cfg/config.toml")"
    # F2, then the target BIG 2 (the list's second 24-pixel row, from window y 96) and the
    # asset list's first row, sprite-1.
    keys f2
    click 100 132 -32 60
    click 400 108 -32 60
    slot_file 'small_7 = "notyet"' 'small_8 = "prev8"  # not drawn yet' 'hint = "kept"' 'small_6 = "later-art"' \
        'big_1 = "sprite-1"' 'big_2 = "sprite-1"' || fail "ASSIGN changed more than big_2: $(cat "$cfg/config.toml")"
    # Another process after F2 opened; then the target SMALL 10 (small_8, the tenth row) and
    # CLEAR (the list's sixteenth row).
    wine "$bin/zembrio.exe" assign balloon2 theirs </dev/null >"$work/assign.txt" 2>&1 ||
        fail "assign balloon2: $(cat "$work/assign.txt")"
    click 100 324 -32 60
    click 100 468 -32 60
    slot_file 'small_7 = "notyet"' 'hint = "kept"' 'small_6 = "later-art"' 'big_1 = "sprite-1"' \
        'big_2 = "sprite-1"' 'balloon_2 = "theirs"' || fail "CLEAR changed more than small_8: $(cat "$cfg/config.toml")"
    finish
    ;;
held)
    # As in the locked run, but another program holds the file open without delete sharing,
    # so that nothing can replace it: the wait for the rename ends with the lock's quarter second.
    printf 'fps_cap = 35\n' >"$cfg/config.toml"
    printf '# an older backup\n' >"$cfg/config.toml.bak"
    start 1280 720
    wait_trace editor.first-frame 30 || fail "no first frame"
    keys f1
    screen wait "$goldens/1344x600-cfg-step.png" 0 96 || fail "F1 did not open the settings"
    hold() {  # hold FILE: FILE held open for 6 s by another program, as $holder
        wine "$bin/file_hold_win32.exe" 6 "$(winepath -w "$1")" </dev/null >"$work/hold.txt" 2>&1 &
        holder=$!
        for _ in $(seq 300); do grep -q held "$work/hold.txt" && break; sleep 0.1; done
        grep -q held "$work/hold.txt" || fail "$1 was not held: $(cat "$work/hold.txt")"
    }
    hold "$cfg/config.toml"
    screen answer "$goldens/1344x600-cfg-step.png" "$bin/send_keys_win32.exe" right down ||
        fail "while another program held config.toml"
    [[ -n ${EDITOR_TEST_SHOTS:-} ]] && cp "$work/shot.png" "$EDITOR_TEST_SHOTS/held.png"
    # The status's text, the file and the cause first, is the one the trace keeps.
    wait_trace "editor: could not write the file: config.toml held by an app: io error at " 10 ||
        fail "no failure naming the held file"
    [[ $(cat "$cfg/config.toml") == "fps_cap = 35" ]] || fail "config.toml changed: $(cat "$cfg/config.toml")"
    [[ $(cat "$cfg/config.toml.bak") == "# an older backup" ]] || fail "the backup changed: $(cat "$cfg/config.toml.bak")"
    ! grep -q released "$work/hold.txt" || fail "the holder let go before the checks"
    wait $holder
    # The backup held: the change lands, and the status, longer than "SAVED LOOP SECONDS"
    # (near x 640), says that the backup was not written.
    keys up
    hold "$cfg/config.toml.bak"
    STATUS_REACH=800 screen answer "$goldens/1344x600-cfg-step.png" "$bin/send_keys_win32.exe" right down ||
        fail "while another program held config.toml.bak"
    [[ -n ${EDITOR_TEST_SHOTS:-} ]] && cp "$work/shot.png" "$EDITOR_TEST_SHOTS/held-backup.png"
    grep -q '^loop_seconds = ' "$cfg/config.toml" || fail "loop_seconds not written: $(cat "$cfg/config.toml")"
    wait_trace "config: could not write the backup " 10 || fail "no warning about the backup"
    [[ $(cat "$cfg/config.toml.bak") == "# an older backup" ]] || fail "the backup changed: $(cat "$cfg/config.toml.bak")"
    wait $holder
    finish
    ;;
esac
echo "PASS $mode"
