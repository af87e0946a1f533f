#!/usr/bin/env bash
# run.sh BIN_DIR WHAT [RUNS]: the frame path's measurements under wine, side by side in one run.
# Start it inside the harness on a 1920 x 1080 screen:
#   ZEMBRIO_XVFB_SCREEN=1920x1080x24 scripts/wine-harness.sh bench/wine/run.sh build/windows/bin upload 5
# WHAT is one of
#   upload    the presenter's upload against UpdateSubresource of the same frame (ms per frame)
#   selftest  `zembrio.exe selftest --frames 30` (process start to exit) against the same
#             self-test in one process on one encoder thread and on the verb's pool; the
#             frames of every run must equal the one-thread frames byte for byte
#   startup   process start to the first frame of `zembrio.exe popup` (the daemon's launch),
#             the bare executable and its stripped copy, against the minimal Direct3D 11
#             program started the same way (a clear; an uploaded frame; the uploaded frame
#             after two warm-up presents), twice: when "popup.first-frame" is traced after
#             its Present returned, and when it shows on the screen
#   order     the minimal program in each order of window and device: how many runs show
#             their frame within 35 s, and how fast
#   gif-vs-convert  `zembrio.exe export out.gif --frames 30` at the default scale (960 x 540)
#             against ImageMagick's `convert -delay 8 -loop 0 f*.png out.gif` of 30 frames of
#             the parade at that size (the self-test's frames halved beforehand), process start
#             to exit on both sides; the wineserver is restarted before every timed wine run
#             and after every `convert`, outside the timing (a persistent server runs the export
#             about 3 times slower after any `convert`)
#   gif-peak  the peak resident memory (MB, from /usr/bin/time's "Maximum resident set size")
#             and the time of `zembrio.exe export` of a GIF: 30 frames and 3600 frames at the
#             default scale, and 1500 frames of snow at scale 1; BASE_BIN=DIR measures the
#             executable there too, each run of it right after the same run of ours; each
#             export's file must equal the one the other executable (or ours, run first)
#             wrote. /usr/bin/time measures the process it starts: `wine` (a script) execs
#             wine64, which execs the preloader, which runs the exe in that same process, so
#             the figure is the exe's own (the wineserver runs apart, started beforehand)
#   skipped   frames the parade's pacer skipped in the first 10 s after its first frame and in
#             the 10 s after, at fps_cap 30, 60 and 120 (its "popup.skipped-frames" exit line);
#             SKIPPED_FPS="60" measures only the caps it lists
#   import-lock  how long `zembrio.exe import` of a package of 4,000 grass documents holds
#             config.toml's lock (import_lock_bench_win32: the longest hold and the sum of all
#             holds, tried every millisecond), for a package that needs no edit of config.toml
#             and for one with two slots and a look, with the import's time; BASE_BIN=DIR
#             measures the executable there too, each run of it right after the same run of ours
# Every figure is given as the median and the range over RUNS runs (default 5).
set -u
bin=$1
what=$2
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)

# stats NAME < values: median and range of one figure over the runs.
stats() {
    /usr/bin/python3 -c "
import statistics, sys
v = sorted(float(x) for x in sys.stdin.read().split())
print(f'$1: median {statistics.median(v):.3f}, range {v[0]:.3f}-{v[-1]:.3f} ({len(v)} runs)')"
}

case $what in
upload)
    out=$(mktemp)
    for _ in $(seq "$runs"); do wine "$bin/upload_bench_win32.exe" 200 </dev/null 2>/dev/null >>"$out"; done
    for path in "map-discard call" "update-subresource call" "map-discard with completion" \
                "update-subresource with completion"; do
        grep "^$path median=" "$out" | sed 's/.*median=\([0-9.]*\).*/\1/' | stats "$path (ms, per-run median)"
    done
    /usr/bin/python3 - "$out" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r"(.*) median=([0-9.]+)", line)
    if m: runs.setdefault(m.group(1), []).append(float(m.group(2)))
for kind in ("call", "with completion"):
    r = sorted(a / b for a, b in zip(runs[f"map-discard {kind}"], runs[f"update-subresource {kind}"]))
    print(f"ratio map-discard / update-subresource, {kind}: median {statistics.median(r):.3f}, range {r[0]:.3f}-{r[-1]:.3f}")
PY
    rm -f "$out"
    ;;
selftest)
    work=$(mktemp -d)
    : >"$work/exe" >"$work/one" >"$work/pool"
    for i in $(seq "$runs"); do
        t0=$(date +%s%N)
        wine "$bin/zembrio.exe" selftest --frames 30 --out "$(winepath -w "$work/exe_out")" </dev/null >/dev/null 2>&1 ||
            { echo "selftest failed"; exit 1; }
        echo $(( ($(date +%s%N) - t0) / 1000000 )) >>"$work/exe"
        wine "$bin/selftest_bench_win32.exe" 1 "$(winepath -w "$work/one_out")" </dev/null 2>/dev/null |
            sed -n 's/^selftest ms=//p' >>"$work/one"
        wine "$bin/selftest_bench_win32.exe" 0 "$(winepath -w "$work/pool_out")" </dev/null 2>/dev/null |
            sed -n 's/^selftest ms=//p' >>"$work/pool"
        diff -r "$work/one_out" "$work/exe_out" >/dev/null && diff -r "$work/one_out" "$work/pool_out" >/dev/null ||
            { echo "run $i: the frames differ from the one-thread frames"; exit 1; }
    done
    echo "frames of all runs equal the one-thread frames ($(ls "$work/one_out" | wc -l) files)"
    stats "zembrio.exe selftest --frames 30, process (ms)" <"$work/exe"
    stats "self-test, one encoder thread (ms)" <"$work/one"
    stats "self-test, encoder pool (ms)" <"$work/pool"
    paste "$work/one" "$work/pool" | awk '{print $1 / $2}' | stats "speed-up, pool over one thread"
    rm -rf "$work"
    ;;
startup)
    work=$(mktemp -d)
    export ZEMBRIO_TRACE_FILE=$work/trace.txt
    x86_64-w64-mingw32-strip -o "$work/zembrio.exe" "$bin/zembrio.exe"
    read -r width height < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    first() {  # first LABEL COMMAND...: one start, then the program is closed with ESC
        local label=$1; shift
        local traced shown
        read -r traced shown < <(/usr/bin/python3 "$here/first_frame.py" "$ZEMBRIO_TRACE_FILE" "$@")
        echo "$traced" >>"$work/$label.traced"
        echo "$shown" >>"$work/$label.shown"
        sleep 0.5
        wine "$bin/send_keys_win32.exe" keys esc </dev/null >/dev/null 2>&1
        sleep 1
    }
    for _ in $(seq "$runs"); do
        first minimal wine "$bin/minimal_d3d11_win32.exe"
        first upload wine "$bin/minimal_d3d11_win32.exe" upload
        first warm-upload wine "$bin/minimal_d3d11_win32.exe" warm-upload
        first popup wine "$bin/zembrio.exe" popup --origin 0,0 --size "$width,$height" --scale 1
        first bare wine "$bin/zembrio.exe"
        first stripped wine "$work/zembrio.exe"
    done
    for measure in traced shown; do
        case $measure in
        traced) echo "-- start to the first frame's Present returned (\"popup.first-frame\")" ;;
        shown) echo "-- start to the first frame on the screen" ;;
        esac
        for label in minimal upload warm-upload; do
            stats "minimal Direct3D 11 program ($label) (ms)" <"$work/$label.$measure"
        done
        for label in popup bare stripped; do
            stats "zembrio $label (ms)" <"$work/$label.$measure"
            for floor in minimal warm-upload; do
                paste "$work/$label.$measure" "$work/$floor.$measure" | awk '{print $1 / $2}' |
                    stats "zembrio $label over the minimal program ($floor)"
            done
        done
    done
    rm -rf "$work"
    ;;
order)
    work=$(mktemp -d)
    for mode in window-first device-before-window device-first factory-first load-first; do
        : >"$work/times"
        stalled=0
        for _ in $(seq "$runs"); do
            read -r ms _ < <(FIRST_FRAME_TIMEOUT=35 /usr/bin/python3 "$here/first_frame.py" "$work/trace.txt" \
                 env ZEMBRIO_TRACE_FILE="$work/trace.txt" wine "$bin/minimal_d3d11_win32.exe" "$mode")
            if [[ $ms == none ]]; then
                stalled=$((stalled + 1))
                wineserver -k; sleep 1; wineserver -p; wine cmd /c exit </dev/null >/dev/null 2>&1
            else
                echo "$ms" >>"$work/times"
            fi
            sleep 0.5
        done
        echo "$mode: $stalled of $runs runs stalled over 35 s"
        [[ -s $work/times ]] && stats "$mode, start to first frame (ms)" <"$work/times"
    done
    rm -rf "$work"
    ;;
gif-vs-convert)
    work=$(mktemp -d)
    bin=$(cd "$bin" && pwd)  # the export runs in the work folder
    restart_wineserver() {
        wineserver -k; wineserver -w; wineserver -p
        wine cmd /c exit </dev/null >/dev/null 2>&1
    }
    # The peer's input: the parade at the export's size, as PNG files.
    wine "$bin/zembrio.exe" selftest --frames 30 --out "$(winepath -w "$work/full")" </dev/null >/dev/null 2>&1 ||
        { echo "selftest failed"; exit 1; }
    mkdir "$work/half"
    mogrify -path "$work/half" -scale 50% "$work"/full/frame_*.png
    [[ $(identify -format '%wx%h' "$work/half/frame_0029.png") == 960x540 ]] || { echo "peer frames are not 960x540"; exit 1; }
    : >"$work/ours" >"$work/convert"
    for _ in $(seq "$runs"); do
        restart_wineserver
        t0=$(date +%s%N)
        (cd "$work" && wine "$bin/zembrio.exe" export out.gif --frames 30 </dev/null >/dev/null 2>&1) ||
            { echo "export failed"; exit 1; }
        echo $(( ($(date +%s%N) - t0) / 1000000 )) >>"$work/ours"
        t0=$(date +%s%N)
        convert -delay 8 -loop 0 "$work"/half/frame_*.png "$work/magick.gif" || { echo "convert failed"; exit 1; }
        echo $(( ($(date +%s%N) - t0) / 1000000 )) >>"$work/convert"
    done
    [[ $(identify -format '%wx%h %n\n' "$work/out.gif" | head -n 1) == "960x540 30" ]] ||
        { echo "the export is not 30 frames of 960x540"; exit 1; }
    echo "gif bytes: ours $(stat -c %s "$work/out.gif"), convert $(stat -c %s "$work/magick.gif")"
    stats "zembrio.exe export out.gif --frames 30, scale 2 (ms)" <"$work/ours"
    stats "convert of 30 frames of 960x540 (ms)" <"$work/convert"
    paste "$work/convert" "$work/ours" | awk '{print $1 / $2}' | stats "ratio convert / zembrio"
    rm -rf "$work"
    ;;
gif-peak)
    work=$(mktemp -d)
    appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
    cfg=$(winepath -u "$appdata" 2>/dev/null)/ZEmbrio/ZEmbrio/config
    mkdir -p "$cfg"
    restart_wineserver() {
        wineserver -k; wineserver -w; wineserver -p
        wine cmd /c exit </dev/null >/dev/null 2>&1
    }
    # peak LABEL BIN WEATHER ARGS...: one export; its peak (MB) and time (s) go to LABEL's files.
    peak() {
        local label=$1 exe=$2/zembrio.exe weather=$3; shift 3
        printf '[weather]\nmode = "%s"\n' "$weather" >"$cfg/config.toml"
        restart_wineserver
        (cd "$work" && /usr/bin/time -f '%M %e' -o "$work/time" wine "$exe" export "$label.gif" "$@" \
            </dev/null >/dev/null 2>&1) || { echo "export $label failed"; exit 1; }
        read -r kb secs <"$work/time"
        echo $(( kb * 1024 / 1000000 )) >>"$work/$label.mb"
        echo "$secs" >>"$work/$label.s"
        if [[ -f $work/$label.first ]]; then
            cmp -s "$work/$label.gif" "$work/$label.first" || { echo "$label: the file differs"; exit 1; }
        else
            mv "$work/$label.gif" "$work/$label.first"
        fi
    }
    cases=("short off --frames 30" "long off --frames 3600" "snow snow --frames 1500 --scale 1")
    for _ in $(seq "$runs"); do
        for c in "${cases[@]}"; do
            read -r name weather args <<<"$c"
            # shellcheck disable=SC2086
            peak "$name" "$bin" "$weather" $args
            # shellcheck disable=SC2086
            [[ -n ${BASE_BIN:-} ]] && peak "$name.base" "$BASE_BIN" "$weather" $args
        done
    done
    for c in "${cases[@]}"; do
        read -r name weather args <<<"$c"
        for who in "$name" ${BASE_BIN:+"$name.base"}; do
            label="export ${args} (weather $weather)"
            [[ $who == "$name" ]] || label+=", BASE_BIN"
            stats "$label, peak (MB)" <"$work/$who.mb"
            stats "$label, time (s)" <"$work/$who.s"
        done
        [[ -n ${BASE_BIN:-} ]] && { cmp -s "$work/$name.first" "$work/$name.base.first" ||
            { echo "$name: the two executables' files differ"; exit 1; }; }
    done
    [[ -n ${BASE_BIN:-} ]] && echo "every file equals the base executable's"
    rm -rf "$work" "$cfg/config.toml"
    ;;
skipped)
    work=$(mktemp -d)
    appdata=$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')
    cfg=$(winepath -u "$appdata" 2>/dev/null)/ZEmbrio/ZEmbrio/config
    mkdir -p "$cfg"
    read -r width height < <(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    export ZEMBRIO_TRACE_FILE=$work/trace.txt
    for fps in ${SKIPPED_FPS:-30 60 120}; do
        : >"$work/first" >"$work/after" >"$work/warm"
        for _ in $(seq "$runs"); do
            rm -f "$ZEMBRIO_TRACE_FILE" "$cfg/stats.json"
            echo "fps_cap = $fps" >"$cfg/config.toml"
            wine "$bin/zembrio.exe" popup --origin 0,0 --size "$width,$height" --scale 1 </dev/null >/dev/null 2>&1 &
            pid=$!
            for _ in $(seq 600); do grep -q popup.first-frame "$ZEMBRIO_TRACE_FILE" 2>/dev/null && break; sleep 0.05; done
            sleep 20.2
            wine "$bin/send_keys_win32.exe" keys esc </dev/null >/dev/null 2>&1
            wait "$pid"
            line=$(grep -o 'popup.skipped-frames.*' "$ZEMBRIO_TRACE_FILE")
            echo "$line" | sed 's/popup.skipped-frames \([0-9]*\) .*/\1/' >>"$work/first"
            echo "$line" | sed 's/.*, \([0-9]*\) after/\1/' >>"$work/after"
            grep -o 'popup.warm-up.*longest [0-9]*' "$ZEMBRIO_TRACE_FILE" | sed 's/.*longest //' >>"$work/warm"
        done
        stats "fps_cap $fps, frames skipped in the first 10 s" <"$work/first"
        stats "fps_cap $fps, frames skipped in the next 10 s" <"$work/after"
        stats "fps_cap $fps, longest warm-up present (ms)" <"$work/warm"
    done
    rm -rf "$work" "$cfg/config.toml" "$cfg/stats.json"
    ;;
import-lock)
    work=$(mktemp -d)
    for _ in $(seq "$runs"); do
        for who in ours ${BASE_BIN:+base}; do
            exe=$bin/zembrio.exe
            [[ $who == base ]] && exe=$BASE_BIN/zembrio.exe
            out=$(wine "$bin/import_lock_bench_win32.exe" "$(winepath -w "$exe")" 4000 </dev/null 2>/dev/null) ||
                { echo "$who: $out"; exit 1; }
            echo "$out" | sed "s/^/$who /" >>"$work/lines"
        done
    done
    for who in ours ${BASE_BIN:+base}; do
        for package in bare assigning; do
            for figure in import_ms longest_hold_ms total_hold_ms; do
                grep "^$who $package " "$work/lines" | sed "s/.*$figure=\([0-9]*\).*/\1/" |
                    stats "$who, $package package, $figure"
            done
        done
    done
    rm -rf "$work"
    ;;
*)
    echo "run.sh: unknown measurement $what" >&2
    exit 2
    ;;
esac
