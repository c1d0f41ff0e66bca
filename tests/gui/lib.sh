# tests/gui/lib.sh: shared steps of the GUI tests, sourced by each test script.
# Needs BREVAN, BREVAN_RENDER and GUI_PROBE (set by CTest) and an X display (xvfb-run).
# The app writes what a test cannot see on screen (toolbar labels and places, status text,
# messages) to the file named by BREVAN_TEST_LOG.
set -euo pipefail

: "${BREVAN:?path of brevan}" "${BREVAN_RENDER:?path of brevan-render}" "${GUI_PROBE:?}"
: "${DISPLAY:?no X display: run under xvfb-run -a}"

# The tests' own directory, and the example scenes (before the cd below).
GUI_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCENES=$(cd "$GUI_DIR/../../scenes" && pwd)

# A sanitizer build reports fontconfig's process-long allocations as leaks: not ours.
export LSAN_OPTIONS="suppressions=$GUI_DIR/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

TMP=$(mktemp -d)
export HOME="$TMP" # FLTK keeps its preferences under $HOME/.fltk
export BREVAN_TEST_LOG="$TMP/log"
cd "$TMP"
APP_PID=""
WID=""
CANVAS=""

cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID" 2>/dev/null || true
    fi
    rm -rf "$TMP"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    if [ -f "$BREVAN_TEST_LOG" ]; then sed 's/^/  app log: /' "$BREVAN_TEST_LOG" >&2; fi
    if [ -f "$TMP/app.out" ]; then sed 's/^/  app output: /' "$TMP/app.out" >&2; fi
    exit 1
}

step() { echo "-- $*"; }

# The id of the first visible window whose name matches the pattern, waiting up to $2 s.
wait_window() {
    local pattern=$1 seconds=${2:-10} i id
    for ((i = 0; i < seconds * 20; i++)); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# Succeeds when no visible window matches the pattern within $2 s.
no_window() {
    ! wait_window "$1" "${2:-1}" >/dev/null
}

wait_gone() {
    local id=$1 seconds=${2:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
        xdotool getwindowname "$id" >/dev/null 2>&1 || return 0
        xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.05
    done
    return 1
}

# Waits until a line of the app's log matches the extended regular expression.
wait_log() {
    local pattern=$1 seconds=${2:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
        grep -qE "$pattern" "$BREVAN_TEST_LOG" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no log line like '$pattern' within $seconds s"
}

log_count() { grep -cE "$1" "$BREVAN_TEST_LOG" 2>/dev/null || true; }

last_status() { grep '^status ' "$BREVAN_TEST_LOG" | tail -1 | cut -c8-; }

alive() { kill -0 "$APP_PID" 2>/dev/null; }

# Starts brevan with the given arguments and waits for its window.
start_app() {
    : >"$BREVAN_TEST_LOG"
    "$BREVAN" "$@" >"$TMP/app.out" 2>&1 &
    APP_PID=$!
    WID=$(wait_window '^Brevan - Ray Tracing$' 20) || fail "the window did not appear"
    wait_log '^widget 5 ' 10
    find_canvas
    park_pointer
}

# CANVAS, CANVAS_W, CANVAS_H: the OpenGL canvas's X window and its size.
# The canvas is mapped a moment after its window: wait up to 5 s.
find_canvas() {
    local line="" i
    for ((i = 0; i < 100; i++)); do
        line=$("$GUI_PROBE" canvas "$WID" 2>/dev/null) && break
        sleep 0.05
    done
    [ -n "$line" ] || fail "no canvas window"
    read -r CANVAS _ _ CANVAS_W CANVAS_H <<<"$line"
}

# Waits for the canvas to take the given size.
wait_canvas_size() {
    local w=$1 h=$2 i
    for ((i = 0; i < 100; i++)); do
        find_canvas
        [ "$CANVAS_W" = "$w" ] && [ "$CANVAS_H" = "$h" ] && return 0
        sleep 0.05
    done
    fail "canvas is ${CANVAS_W}x${CANVAS_H}, expected ${w}x${h}"
}

# The pointer over the middle of the canvas: keys go there, and no tooltip opens.
park_pointer() {
    local X Y WIDTH HEIGHT SCREEN cx cy
    eval "$(xdotool getwindowgeometry --shell "$CANVAS")"
    cx=$((X + WIDTH / 2))
    cy=$((Y + HEIGHT / 2))
    xdotool mousemove "$cx" "$cy"
}

# Clicks toolbar widget $1 (0 load, 1 save, 2 OpenGL, 3 RayTrace, 4 Distribuido,
# 5 Iluminação Global, 6 Recarregar, 7 Observar arquivo, 8 Copiar câmera, 9 Mensagens,
# 10 Gravar voo, 11 Reproduzir voo) where
# the app placed it.
click_tool() {
    local index=$1 X Y WIDTH HEIGHT SCREEN x y w h
    read -r _ _ x y w h _ < <(grep "^widget $index " "$BREVAN_TEST_LOG" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    xdotool mousemove $((X + x + w / 2)) $((Y + y + h / 2)) click 1
    sleep 0.1
}

# Clicks image pixel ($1, $2) on the canvas: x from the left, y from the bottom row. (The
# canvas's place on the screen from xwininfo: xdotool adds a child window's offset twice.)
click_pixel() {
    local x=$1 y=$2 ax ay
    read -r ax ay < <(xwininfo -id "$CANVAS" |
        awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
    xdotool mousemove $((ax + x)) $((ay + CANVAS_H - 1 - y)) click 1
    sleep 0.2
}

# Waits until at least $2 lines of the app's log match the extended regular expression.
wait_log_count() {
    local pattern=$1 n=$2 seconds=${3:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
        [ "$(log_count "$pattern")" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "fewer than $n log lines like '$pattern' within $seconds s"
}

# Screen coordinates "X,Y" of the middle of toolbar widget $1 (for gui_probe react).
tool_point() {
    local index=$1 X Y WIDTH HEIGHT SCREEN x y w h
    read -r _ _ x y w h _ < <(grep "^widget $index " "$BREVAN_TEST_LOG" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    echo "$((X + x + w / 2)),$((Y + y + h / 2))"
}

# The place of toolbar widget $1 in the window: "x y w h".
tool_rect() {
    grep "^widget $1 " "$BREVAN_TEST_LOG" | tail -1 | cut -d' ' -f3-6
}

# Fails unless toolbar widgets $1, $1 + 1, ... carry the texts that follow ("label|tip") and
# stand in that order from left to right, each with a size and clear of the one before it
# (widget $1 - 1 included); TOOLS_END is where the last one ends.
check_tools() {
    local i=$1 want x w h text
    shift
    TOOLS_END=-1
    if [ "$i" -gt 0 ]; then
        read -r _ _ x _ w _ < <(grep "^widget $((i - 1)) " "$BREVAN_TEST_LOG")
        TOOLS_END=$((x + w))
    fi
    for want in "$@"; do
        read -r _ _ x _ w h text < <(grep "^widget $i " "$BREVAN_TEST_LOG")
        [ "$text" = "$want" ] || fail "widget $i is '$text', expected '$want'"
        [ "$x" -gt "$TOOLS_END" ] || fail "widget $i at x=$x overlaps or precedes the one before"
        [ "$w" -gt 0 ] && [ "$h" -gt 0 ] || fail "widget $i has no size"
        TOOLS_END=$((x + w))
        i=$((i + 1))
    done
}

# Milliseconds from `gui_probe react` output ("answered in N ms"); fails without an answer.
react_ms() {
    local out
    out=$("$GUI_PROBE" react "$@") || fail "no answer: $out (react $*)"
    echo "$out" | awk '{ print $3 }'
}

# Fails unless $1 (milliseconds) is at most $2; $3 names what was measured.
within_ms() {
    awk -v t="$1" -v max="$2" 'BEGIN { exit !(t <= max) }' || fail "$3 took $1 ms (at most $2)"
    echo "   $3: $1 ms"
}

# Clicks a toolbar button whose action opens no dialog, then puts the pointer back.
press_tool() {
    click_tool "$1"
    park_pointer
}

# Keys typed into the canvas, with a pause between them.
keys() {
    xdotool windowfocus --sync "$WID" 2>/dev/null || true
    xdotool key --delay 40 "$@"
    sleep 0.2
}

# Answers FLTK's file chooser titled $1: the name field holds the current folder; End, the
# file name, Return. The pointer stays off the name field, whose tooltip would swallow keys.
answer_dialog() {
    local title=$1 name=$2 dialog
    dialog=$(wait_window "^$title\$" 10) || fail "no dialog '$title'"
    sleep 0.3
    xdotool key End
    xdotool type --delay 20 "$name"
    xdotool key Return
    wait_gone "$dialog" 10 || fail "dialog '$title' stayed open"
    park_pointer
    sleep 0.2
}

cancel_dialog() {
    local title=$1 dialog
    dialog=$(wait_window "^$title\$" 10) || fail "no dialog '$title'"
    sleep 0.3
    xdotool key Escape
    wait_gone "$dialog" 10 || fail "dialog '$title' stayed open"
    park_pointer
    sleep 0.2
}

# Loads a scene through the open dialog.
load_scene() {
    click_tool 0
    answer_dialog "Abertura de arquivo" "$1"
}

# Saves the picture through the save dialog.
save_image() {
    click_tool 1
    answer_dialog "Salva arquivo" "$1"
}

# Closes a message box after checking it appeared.
dismiss_alert() {
    local box
    box=$(wait_window '^Brevan$' 10) || fail "no message box"
    sleep 0.2
    xdotool key Return
    wait_gone "$box" 10 || fail "the message box stayed open"
    park_pointer
}

# Waits for the end of a trace (the log counts finished traces).
wait_trace() {
    local n=$1
    wait_log "^trace-done" 60
    local i
    for ((i = 0; i < 1200; i++)); do
        [ "$(log_count '^trace-done')" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "trace $n did not finish"
}

# Presses "RayTrace" while gui_probe watches the canvas: the rows must grow bottom row first,
# every row so far shown after every swap, up to the picture $1 (within $2 s); then waits for
# the end of trace $3.
trace_watched() {
    local picture=$1 seconds=$2 n=$3 probe
    "$GUI_PROBE" rows "$CANVAS" "$picture" "$seconds" >rows.out 2>&1 &
    probe=$!
    sleep 0.3
    press_tool 3
    wait "$probe" || fail "trace on screen: $(cat rows.out)"
    cat rows.out
    wait_trace "$n"
}

# Closes the window as a window manager would; the program must end with status 0.
close_app() {
    local i rc=0
    "$GUI_PROBE" close "$WID"
    for ((i = 0; i < 200; i++)); do
        alive || break
        sleep 0.05
    done
    alive && fail "the program did not end after its window was closed"
    wait "$APP_PID" || rc=$?
    APP_PID=""
    [ "$rc" -eq 0 ] || fail "the program ended with status $rc"
}

# CPU seconds (user + system) the app has used so far.
cpu_seconds() {
    awk '{ printf "%.2f\n", ($14 + $15) / 100 }' "/proc/$APP_PID/stat"
}

# The test scene: a background unlike any object, bright objects, 64 x 48 unless given.
write_scene() {
    local file=$1 width=${2:-64} height=${3:-48} camera=${4:-"0 0 10 0 0 0 0 1 0"}
    cat >"$file" <<EOF
RT 4
CAMERA $camera 60 1 100 $width $height
SCENE 40 80 160 60 60 60 null
MATERIAL 255 40 40 255 255 255 20 0.3 1 1 null
MATERIAL 220 220 220 0 0 0 1 0 1 1 null
MATERIAL 60 200 90 255 255 255 50 0 1 1 null
MATERIAL 200 200 255 255 255 255 80 0.1 1.5 0.5 null
LIGHT 5 5 10 255 255 255
LIGHT -6 4 6 120 120 120
SPHERE 0 2 -1 0 0
SPHERE 2 1.2 2.5 1 1
SPHERE 3 0.8 0.5 -1.2 3
TRIANGLE 1 -6 -2 -6 6 -2 6 6 -2 -6 0 0 1 1 1 0
BOX 2 -4 -1 -1 -2.5 0.5 0.5
EOF
}

render() { # scene out.tga [options]
    local scene=$1 out=$2
    shift 2
    "$BREVAN_RENDER" "$scene" -o "$out" --quiet "$@" >/dev/null || fail "brevan-render $scene failed"
}

same_file() {
    cmp -s "$1" "$2" || fail "$1 and $2 differ: $(cmp "$1" "$2" 2>&1 | head -1)"
}
