#!/usr/bin/env bash
# parade_window_test.sh BIN_DIR SCRIPT_DIR [normal|bare|degraded|degraded-alt-f4|trapped|trapped-alt-f4|alt-f4|live|sound|reminder]
# Runs the real zembrio.exe under wine on the harness's Xvfb: the parade opens fullscreen,
# its screenshot matches the headless compositor, keys reach it (the input line, F12 with the
# clipboard and last_shot.png, F1), and ESC ends it with 0. With `degraded`, Direct3D is
# switched off in the prefix; `bare` starts the program without a verb: the message box shows, is dismissed, and ESC still ends it.
# `degraded-alt-f4` ends the degraded parade with Alt+F4 once its box is dismissed.
# `trapped` and `trapped-alt-f4` are degraded too: a click on the parade while the box shows,
# then ESC (or Alt+F4) ends the parade and its box. `alt-f4`: Alt+F4 closes the help window
# that F1 opened, then the parade, then a help window of its own, each ending with 0.
# `live` edits config.toml while the parade runs (applied, then a broken edit keeps the old
# values with its notice) and types the name of a picture in the balloons folder. `sound`
# plays into an ALSA device that records to a file: after a live edit of the volume, the
# squeak of a picture dropped into the balloons folder reaches the device, sample for sample
# at the new volume. `reminder` opens the parade with no daemon and two pictures in the
# balloons folder: the no-daemon reminder stays on the input line past 5 s, and a picture
# dropped in afterwards still shows its notice.
set -u
bin=$1
here=$2
mode=${3:-normal}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZEMBRIO_TRACE_FILE=$work/trace.txt
exe_win=$(winepath -w "$bin/zembrio.exe" 2>/dev/null)
# The processes of this run only (those on its display): other runs on the machine, and the
# programs they start, have displays of their own.
ours() {  # ours [TEXT]: our zembrio.exe processes, those whose command line holds TEXT
    local p
    for p in $(ps -eo pid=,args= | grep -F "$exe_win${1:+ $1}" | grep -v grep | awk '{print $1}'); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "DISPLAY=$DISPLAY" && echo "$p"
    done
}
# A failed run must not leave its windows to the next test.
fail() {
    echo "FAIL: $*"; echo "--- trace"; cat "$ZEMBRIO_TRACE_FILE" 2>/dev/null
    for p in $(ours); do kill "$p" 2>/dev/null; done
    exit 1
}
wait_trace() {  # wait_trace TEXT SECONDS
    for _ in $(seq $(( $2 * 10 ))); do grep -q -- "$1" "$ZEMBRIO_TRACE_FILE" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}
grab() { /usr/bin/python3 -c "from PIL import ImageGrab; ImageGrab.grab(xdisplay='$DISPLAY').save('$1')"; }
# Grabs the display into FILE until the check after it holds, for up to 15 s: a loaded machine
# may take its time to draw what a key asked for.
grab_until() {  # grab_until FILE CHECK [ARGS...]
    local file=$1
    shift
    for _ in $(seq 30); do
        grab "$file"
        "$@" && return 0
        sleep 0.5
    done
    return 1
}
keys() { wine "$bin/send_keys_win32.exe" keys "$@" </dev/null >/dev/null 2>&1; }
appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
cfg=$(winepath -u "$appdata" 2>/dev/null)/ZEmbrio/ZEmbrio/config
[[ -n $appdata && $cfg == /* ]] || fail "no configuration folder"
# Every run starts from the defaults the headless compositor draws: no config.toml (the
# parade writes it), an empty balloons folder and no stats yet.
rm -rf "$cfg/config.toml" "$cfg/balloons" "$cfg/stats.json"
# ... and leaves them so for the programs the other tests run: no edited or broken file.
trap 'rm -rf "$work" "$cfg/config.toml" "$cfg/balloons" "$cfg/stats.json"' EXIT
shot_glob() { ls "$cfg/last_shot.png" 2>/dev/null | head -1; }
# F12, then last_shot.png of the display's size in the configuration folder.
shot_appears() {
    rm -f "$cfg/last_shot.png"
    keys f12
    local png=
    for _ in $(seq 150); do png=$(shot_glob); [[ -s $png ]] && break; sleep 0.1; done
    [[ -s $png ]] || fail "no last_shot.png"
    /usr/bin/python3 -c "from PIL import Image; im=Image.open('$png'); assert im.size == ($width, $height), im.size" ||
        fail "last_shot.png has the wrong size"
}

read -r width height < <(/usr/bin/python3 -c "from PIL import ImageGrab; print(*ImageGrab.grab(xdisplay='$DISPLAY').size)")
if [[ $mode == degraded* || $mode == trapped* ]]; then
    wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d no3d /f </dev/null >/dev/null 2>&1
    trap 'wine reg delete "HKCU\Software\Wine\Direct3D" /v renderer /f </dev/null >/dev/null 2>&1; rm -rf "$work" "$cfg/config.toml" "$cfg/balloons" "$cfg/stats.json"' EXIT
fi

if [[ $mode == live ]]; then
    mkdir -p "$cfg/balloons"
    /usr/bin/python3 -c "from PIL import Image; Image.new('RGB', (40, 40), (220, 30, 30)).save('$cfg/balloons/red.png')"
    # A hostile cache beside it (a stamp of eight values): ignored, the picture converted.
    printf '%s' '{"cols":1,"rows":1,"chars":["x"],"colors":[[1,2,3]],"radii":[1,1,4702111234474983745,4702111234474983745,4702111234474983745,4702111234474983745,4702111234474983745,4702111234474983745]}' \
        >"$cfg/balloons/red.sprite.json"
fi
if [[ $mode == reminder ]]; then
    mkdir -p "$cfg/balloons"
    /usr/bin/python3 -c "
from PIL import Image
Image.new('RGB', (40, 40), (230, 200, 20)).save('$cfg/balloons/duck.png')
Image.new('RGB', (40, 40), (240, 240, 240)).save('$cfg/balloons/goose.png')"
fi
if [[ $mode == sound ]]; then
    mkdir -p "$work/xdg/alsa"
    echo "pcm.!default { type file slave.pcm \"null\" file \"$work/out.raw\" format \"raw\" }" >"$work/xdg/alsa/asoundrc"
    export XDG_CONFIG_HOME=$work/xdg PULSE_SERVER=unix:$work/no-such-socket
fi
args=(popup --origin 0,0 --size "$width,$height" --scale 1)
[[ $mode == bare ]] && args=()  # no verb: the display under the pointer, the only one here
wine "$bin/zembrio.exe" "${args[@]}" </dev/null >"$work/out.txt" 2>&1 &
pid=$!
wait_trace popup.window-created 30 || fail "no window"
wait_trace popup.shown-black 10 || fail "not shown black"
shown_at=$(date +%s%N)

box_shows() { xwininfo -root -tree | grep -q '"ZEmbrio .* the parade cannot render"'; }
if [[ $mode == degraded* || $mode == trapped* ]]; then
    wait_trace "popup.gpu init unavailable, degraded" 30 || fail "not degraded"
    for _ in $(seq 150); do xwininfo -root -tree | grep -q '"ZEmbrio - GPU UNAVAILABLE"' && box_shows && break; sleep 0.1; done
    xwininfo -root -tree | grep -q '"ZEmbrio - GPU UNAVAILABLE"' || fail "no GPU-unavailable title"
    box_shows || fail "no message box"
    if [[ $mode == trapped* ]]; then
        # A click on the black parade beside the box, which belongs to the parade and stays.
        wine "$bin/send_keys_win32.exe" click 20 20 </dev/null >/dev/null 2>&1 || fail "no click"
        sleep 0.5
        box_shows || fail "the click closed the message box"
        if [[ $mode == trapped ]]; then keys esc; else keys alt-f4; fi
    else
        keys enter   # dismisses the message box, which holds the focus
        for _ in $(seq 150); do box_shows || break; sleep 0.1; done
        box_shows && fail "Enter left the message box"
        shot_appears  # composed in software: there is no presenter
        if [[ $mode == degraded ]]; then keys esc; else keys alt-f4; fi
    fi
else
    wait_trace popup.first-frame 30 || fail "no first frame"
    # The parade counted itself: the first one earns the first achievement.
    grep -q "popup.stats earned FIRST-PARADE$" "$ZEMBRIO_TRACE_FILE" || fail "the first parade earned nothing"
    grep -q '"parades": 1' "$cfg/stats.json" || fail "stats.json does not count the parade"
    sleep 1
    # Alt+F4's run only needs the parade up.
    if [[ $mode != alt-f4 ]]; then
        grab "$work/shot.png"
        texts=("ADD BALLOON: duck_" "CANNOT LOAD DUCK: NOT FOUND - CTRL O FOR THE ART FOLDER" "OPENED THE BALLOONS FOLDER")
        [[ $mode == live ]] && texts=("ADDED RED" "CONFIG ERROR - OLD VALUES KEPT")
        [[ $mode == reminder ]] &&
            texts=("NO DAEMON: RUN ZEMBRIO INSTALL AND ZEMBRIO START FOR THE HOTKEY" "ADDED BLUE.PNG")
        grid=$(wine "$bin/parade_reference.exe" "$work\\ref" "$width" "$height" 90 "${texts[@]}" </dev/null 2>/dev/null |
            tr -d '\r')
        [[ $grid == grid* ]] || fail "no reference frames"
        # A grab may catch a frame half presented on a loaded machine: the display is grabbed
        # again (for up to 15 s) until it matches.
        [[ $mode == live || $mode == sound || $mode == reminder ]] ||
            /usr/bin/python3 "$here/parade_compare.py" "$work/shot.png" "$work/ref" "$grid" ||
            grab_until "$work/shot.png" /usr/bin/python3 "$here/parade_compare.py" "$work/shot.png" "$work/ref" "$grid" ||
            fail "screenshot differs"
    fi
fi
# The input line as the compositor draws it with the same text, row for row.
same_input_line() {
    /usr/bin/python3 - "$1" "$2" "$grid" <<'PY'
import sys
from PIL import Image
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
_, _, _, _, cell_h, grass_row = sys.argv[3].split()
top, bottom = (int(grass_row) + 6) * int(cell_h), (int(grass_row) + 14) * int(cell_h)
box = (0, top, b.size[0], bottom)
sys.exit(0 if a.crop(box).tobytes() == b.crop(box).tobytes() else 1)
PY
}
if [[ $mode == sound ]]; then
    env -u ZEMBRIO_TRACE_FILE wine "$bin/audio_probe.exe" wav "$(winepath -w "$work")" </dev/null >/dev/null 2>&1 || fail "no reference sounds"
    [[ -s $cfg/config.toml ]] || fail "no config.toml written"
    /usr/bin/python3 - "$cfg/config.toml" <<'PY'
import re, sys
p = sys.argv[1]
t = open(p, encoding="utf-8").read()
t, n = re.subn(r"(?m)^volume = .*$", "volume = 0.35", t)
assert n == 1, "no volume line"
open(p, "w", encoding="utf-8").write(t)
PY
    wait_trace "config.reload applied$" 3 || fail "the volume edit was not applied"
    mkdir -p "$cfg/balloons"
    /usr/bin/python3 -c "from PIL import Image; Image.new('RGB', (40, 40), (220, 30, 30)).save('$cfg/balloons/red.png')"
    for _ in $(seq 50); do
        [[ -s $work/out.raw ]] && /usr/bin/python3 -c "
import array, sys
a = array.array('f'); a.frombytes(open('$work/out.raw', 'rb').read()[:(__import__('os').path.getsize('$work/out.raw') // 8) * 8])
sys.exit(0 if len([x for x in a if x != 0.0]) > 4000 else 1)" && break
        sleep 0.2
    done
    keys esc
fi
if [[ $mode == live ]]; then
    # The picture already in the folder was offered at start, its notice left under the
    # no-daemon reminder; the typed name's notices replace that.
    wait_trace "popup.radii" 1 || true
    sleep 3.5
    keys r e d enter
    ok=
    for _ in $(seq 20); do
        sleep 0.25
        grab "$work/added.png"
        same_input_line "$work/added.png" "$work/ref/input_0.png" && { ok=1; break; }
    done
    [[ -n $ok ]] || fail "the typed name did not become a balloon"
    # An edit of config.toml while the parade runs: applied within about a second.
    [[ -s $cfg/config.toml ]] || fail "no config.toml written"
    before=$(grep -c "config.reload applied$" "$ZEMBRIO_TRACE_FILE")
    start=$(date +%s%N)
    /usr/bin/python3 - "$cfg/config.toml" <<'PY'
import re, sys
p = sys.argv[1]
t = open(p, encoding="utf-8").read()
t, n = re.subn(r"(?m)^fps_cap = .*$", "fps_cap = 20", t)
assert n == 1, "no fps_cap line"
open(p, "w", encoding="utf-8").write(t)
PY
    applied=
    for _ in $(seq 40); do
        (( $(grep -c "config.reload applied$" "$ZEMBRIO_TRACE_FILE") > before )) && { applied=$(date +%s%N); break; }
        sleep 0.05
    done
    [[ -n $applied ]] || fail "the edit was not applied within 2 s"
    echo "reload applied after $(( (applied - start) / 1000000 )) ms"
    (( applied - start < 1500000000 )) || fail "the edit took longer than 1.5 s"
    grep -q "config.reload applied with 0 drawn assets" "$ZEMBRIO_TRACE_FILE" || fail "the drawn art was not reloaded"
    # A broken edit keeps the old values and says so on the input line.
    printf 'fps_cap = [\n' >>"$cfg/config.toml"
    wait_trace "config.reload: broken config, keeping the old values" 3 || fail "the broken edit was not noticed"
    sleep 0.3
    grab "$work/broken.png"
    same_input_line "$work/broken.png" "$work/ref/input_1.png" || fail "no CONFIG ERROR notice"
    keys esc
fi
if [[ $mode == reminder ]]; then
    # The start-up scan has sent both pictures (each cache is written just before its
    # balloon is sent), and the parade has had half a second to take them in.
    for _ in $(seq 300); do
        [[ -s $cfg/balloons/duck.sprite.json && -s $cfg/balloons/goose.sprite.json ]] && break
        sleep 0.1
    done
    [[ -s $cfg/balloons/duck.sprite.json && -s $cfg/balloons/goose.sprite.json ]] ||
        fail "the start-up scan sent no balloons"
    sleep 0.5
    left=$(( shown_at + 5000000000 - $(date +%s%N) ))
    (( left > 0 )) && sleep "$(( left / 1000000 ))e-3"
    # Two grabs 3.5 s apart, each within the reminder's 30 s: an "ADDED" notice that had
    # replaced it would have shown and gone between them, leaving the idle text.
    grab_until "$work/reminder.png" same_input_line "$work/reminder.png" "$work/ref/input_0.png" ||
        fail "the no-daemon reminder is not on the input line 5 s after the parade opened"
    echo "reminder seen $(( ($(date +%s%N) - shown_at) / 1000000 )) ms after the window showed"
    sleep 3.5
    grab "$work/reminder_later.png"
    (( $(date +%s%N) - shown_at < 29000000000 )) || fail "too late to tell the reminder from its expiry"
    same_input_line "$work/reminder_later.png" "$work/ref/input_0.png" || fail "the reminder went before its 30 s"
    # A picture added now is not start-up art: its notice replaces the reminder.
    /usr/bin/python3 -c "from PIL import Image; Image.new('RGB', (40, 40), (30, 60, 220)).save('$cfg/balloons/blue.png')"
    grab_until "$work/blue.png" same_input_line "$work/blue.png" "$work/ref/input_1.png" ||
        fail "a picture added later did not show its notice"
    keys esc
fi
# The window of CLASS is the foreground window (SendInput's keys go there), for up to 10 s.
to_front() {
    for _ in $(seq 100); do wine "$bin/send_keys_win32.exe" front "$1" </dev/null >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
if [[ $mode == alt-f4 ]]; then
    keys f1
    wait_trace popup.help_spawned 10 || fail "F1 started no help window"
    wait_trace help.first-frame 30 || fail "the help window drew nothing"
    to_front ZEmbrioHelp || fail "the help window did not get the focus"
    keys alt-f4
    for _ in $(seq 150); do [[ -z $(ours help) ]] && break; sleep 0.1; done
    [[ -z $(ours help) ]] || fail "Alt+F4 left the help window open"
    to_front ZEmbrioPopup || fail "the parade did not get the focus back"
    keys alt-f4   # once: the wait below ends in a failure if it did not close the parade
elif [[ $mode == bare ]]; then
    keys esc
elif [[ $mode == normal ]]; then
    keys d u c k
    grab_until "$work/typed.png" same_input_line "$work/typed.png" "$work/ref/input_0.png" ||
        fail "the input line does not show the typed name"
    keys enter
    grab_until "$work/entered.png" same_input_line "$work/entered.png" "$work/ref/input_1.png" ||
        fail "Enter did not show the loader notice"
    shot_appears
    /usr/bin/python3 "$here/parade_compare.py" "$(shot_glob)" "$work/ref" "$grid" later ||
        fail "last_shot.png is not the frame"
    dib=$(wine "$bin/send_keys_win32.exe" clipboard </dev/null 2>/dev/null | tr -d '\r')
    [[ $dib == "dib $(( 40 + width * height * 4 )) $width $height 32" ]] || fail "clipboard holds '$dib'"
    keys f1
    wait_trace popup.help_spawned 10 || fail "F1 started no help window"
    wait_trace help.first-frame 30 || fail "the help window drew nothing"
    # The help window's own rectangle: 80 % of the display (at least 640 x 400), centred.
    help_box() {
        /usr/bin/python3 -c "
from PIL import Image
w, h = $width, $height
hw = 640 if w < 800 else min(w * 80 // 100, 1920)
hh = 400 if h < 500 else min(h * 80 // 100, 1200)
x, y = (w - hw) // 2, (h - hh) // 2
Image.open('$1').crop((x, y, x + hw, y + hh)).save('$1')"
    }
    help_shot() { grab "$1" && help_box "$1"; }
    # The help window still: two grabs in a row alike.
    help_settled() { help_shot "$work/help_again.png" && cmp -s "$work/help_top.png" "$work/help_again.png"; }
    help_changed() { help_box "$1" && ! cmp -s "$work/help_top.png" "$1"; }
    help_back() { help_box "$1" && cmp -s "$work/help_top.png" "$1"; }
    help_shot "$work/help_top.png"
    for _ in $(seq 30); do help_settled && break; cp "$work/help_again.png" "$work/help_top.png"; sleep 0.5; done
    keys end
    grab_until "$work/help_end.png" help_changed "$work/help_end.png" || fail "End did not scroll the help window"
    keys home
    grab_until "$work/help_home.png" help_back "$work/help_home.png" || fail "Home did not return to the top"
    # A wheel goes to the window under the pointer, wherever an earlier test left it.
    wine "$bin/send_keys_win32.exe" point $(( width / 2 )) $(( height / 2 )) </dev/null >/dev/null 2>&1 || fail "no pointer move"
    keys wheel-down
    grab_until "$work/help_wheel.png" help_changed "$work/help_wheel.png" ||
        fail "the wheel did not scroll the help window"
    keys esc   # closes the help window, which has the focus
    for _ in $(seq 150); do
        [[ -z $(ours help) ]] && break
        sleep 0.1
    done
    [[ -z $(ours help) ]] || fail "the help window stayed open"
    # Ctrl+O: the balloons folder in the file manager, behind the top-most parade.
    for _ in 1 2 3; do
        keys ctrl-o
        sleep 1
        xwininfo -root -tree | grep -q '"balloons"' && break
    done
    xwininfo -root -tree | grep -q '"balloons"' || fail "Ctrl+O opened no file manager on the balloons folder"
    grab "$work/folder.png"
    same_input_line "$work/folder.png" "$work/ref/input_2.png" || fail "Ctrl+O did not show its notice"
    wine "$bin/send_keys_win32.exe" close balloons </dev/null >/dev/null 2>&1
    # The parade has the focus again once the system hands it back; ask until it ends.
    for _ in 1 2 3; do
        keys esc
        sleep 1
        kill -0 $pid 2>/dev/null || break
    done
fi

for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "still running after ESC (or Alt+F4)"
wait $pid
rc=$?
[[ $rc == 0 ]] || fail "exit code $rc"
if [[ $mode != degraded* && $mode != trapped* ]]; then
    # Black frames warm the swap chain up before the first parade frame; the pacer's skipped
    # frames are reported at exit.
    order=$(grep -o 'popup\.renderer-ready\|popup\.warm-up [0-9]* presents\|popup\.first-frame' "$ZEMBRIO_TRACE_FILE" | tr '\n' ,)
    [[ $order == "popup.renderer-ready,popup.warm-up 2 presents,popup.first-frame," ]] || fail "start order: $order"
    grep -qE 'popup\.skipped-frames [0-9]+ in the first 10 s, [0-9]+ after$' "$ZEMBRIO_TRACE_FILE" ||
        fail "no skipped-frames line at exit"
fi
if [[ $mode == sound ]]; then
    grep -q "popup.audio: device=yes" "$ZEMBRIO_TRACE_FILE" || fail "the device did not open"
    # wine's ALSA mix format: 32-bit float stereo at 48 kHz. The squeak at the edited volume
    # 0.35 in both channels, against the 16-bit reference (so within two steps of it), cut
    # after the quarter second that the sample queue holds.
    /usr/bin/python3 - "$work/out.raw" "$work/squeak.wav" <<'PY' || fail "the recording does not hold the squeak"
import array, sys, wave
raw = open(sys.argv[1], "rb").read()
rec = array.array("f"); rec.frombytes(raw[: len(raw) // 8 * 8])
w = wave.open(sys.argv[2]); ref = array.array("h"); ref.frombytes(w.readframes(w.getnframes()))
first = next(i for i, x in enumerate(rec) if x != 0.0) // 2 * 2
# The squeak may start on a zero sample: line up on the reference's first non-zero one.
lead = next(i for i, x in enumerate(ref) if x != 0)
start = first - 2 * lead
n = min(len(ref), 12000)
assert (len(rec) - start) // 2 > n, len(rec)
for i in range(n):
    want = ref[i] / 32768.0 * 0.35
    for ch in (0, 1):
        got = rec[start + 2 * i + ch]
        assert abs(got - want) <= 2.5 / 32768, (i, ch, got, want)
assert rec[start + 2 * n] == 0.0 and rec[start + 2 * n + 1] == 0.0, "no cut"
print("squeak samples", n)
PY
else
    grep -q "popup.audio: device=no" "$ZEMBRIO_TRACE_FILE" || fail "no audio line at exit"
fi
# An ended program's Linux process may outlive its exit by up to half a second.
for _ in $(seq 100); do [[ -z $(ours) ]] && break; sleep 0.1; done
[[ -z $(ours) ]] || fail "a zembrio.exe is left running"

if [[ $mode == alt-f4 ]]; then
    # A help window started on its own: Alt+F4 ends its process with 0 too.
    : >"$ZEMBRIO_TRACE_FILE"
    wine "$bin/zembrio.exe" help --origin 0,0 --size "$width,$height" </dev/null >"$work/help_out.txt" 2>&1 &
    help_pid=$!
    wait_trace help.first-frame 30 || fail "the help verb drew nothing"
    to_front ZEmbrioHelp || fail "the help window did not get the focus"
    keys alt-f4
    for _ in $(seq 100); do kill -0 $help_pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $help_pid 2>/dev/null && fail "the help window is still open after Alt+F4"
    wait $help_pid
    rc=$?
    [[ $rc == 0 ]] || fail "help exit code $rc after Alt+F4"
fi
if [[ $mode == bare ]]; then
    # `zembrio help` on its own loads the configuration through the start-up loader: a file
    # that does not parse ends it with 1 before any window opens...
    printf 'fps_cap = [\n' >"$cfg/config.toml"
    : >"$ZEMBRIO_TRACE_FILE"
    wine "$bin/zembrio.exe" help </dev/null >"$work/help_out.txt" 2>&1
    rc=$?
    [[ $rc == 1 ]] || fail "help with a broken config.toml ended with $rc"
    grep -q "^zembrio: config error: failed to parse " "$work/help_out.txt" || fail "help did not name the config error"
    grep -q help.first-frame "$ZEMBRIO_TRACE_FILE" && fail "help opened a window over a broken config.toml"
    # ... and with none it writes the defaults, then opens on the configured display (the
    # only one here), ended by ESC.
    rm -f "$cfg/config.toml"
    : >"$ZEMBRIO_TRACE_FILE"
    wine "$bin/zembrio.exe" help </dev/null >"$work/help_out.txt" 2>&1 &
    help_pid=$!
    wait_trace help.first-frame 30 || fail "the help verb drew nothing"
    keys esc
    for _ in $(seq 100); do kill -0 $help_pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $help_pid 2>/dev/null && fail "the help window is still open after ESC"
    wait $help_pid
    rc=$?
    [[ $rc == 0 ]] || fail "help exit code $rc"
    [[ -s $cfg/config.toml ]] || fail "help did not load the configuration"
fi
echo "ok ($mode)"
