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

# How long a wait for a state goes on before the test fails: only a real fault takes it,
# so it is generous (a loaded machine can be many times slower than an idle one). The
# probe's checks of the screen keep looking as long.
GUI_WAIT=${GUI_WAIT:-120}
export GUI_PROBE_WAIT=$GUI_WAIT

# What start_app runs brevan under, when a test sets it (taskset -c 0,1: the processors it may
# use); the app keeps its process id.
APP_RUN=()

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

# The id of the first visible window whose name matches the pattern, waiting up to $2 s
# (GUI_WAIT unless given).
wait_window() {
    local pattern=$1 end=$((SECONDS + ${2:-$GUI_WAIT})) id
    while :; do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# Succeeds when no visible window matches the pattern once the app has handled every input
# sent to it so far.
no_window() {
    app_sync
    ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1
}

# Waits until window $1 is gone or unmapped.
wait_gone() {
    local id=$1 end=$((SECONDS + GUI_WAIT))
    while :; do
        xdotool getwindowname "$id" >/dev/null 2>&1 || return 0
        xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable' || return 0
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# Waits until a line of the app's log matches the extended regular expression.
wait_log() {
    wait_log_count "$1" 1
}

log_count() { grep -cE "$1" "$BREVAN_TEST_LOG" 2>/dev/null || true; }

last_status() { grep '^status ' "$BREVAN_TEST_LOG" | tail -1 | cut -c8-; }

alive() { kill -0 "$APP_PID" 2>/dev/null; }

# Starts brevan with the given arguments and waits for its window.
start_app() {
    : >"$BREVAN_TEST_LOG"
    "${APP_RUN[@]}" "$BREVAN" "$@" >"$TMP/app.out" 2>&1 &
    APP_PID=$!
    WID=$(wait_window '^Brevan - Ray Tracing$') || fail "the window did not appear"
    wait_log '^dialog-shown$'
    find_canvas
    park_pointer
}

# CANVAS, CANVAS_W, CANVAS_H: the OpenGL canvas's X window and its size.
# The canvas is mapped a moment after its window: wait for it.
find_canvas() {
    local line="" end=$((SECONDS + GUI_WAIT))
    while [ "$SECONDS" -lt "$end" ]; do
        line=$("$GUI_PROBE" canvas "$WID" 2>/dev/null) && break
        sleep 0.05
    done
    [ -n "$line" ] || fail "no canvas window"
    read -r CANVAS _ _ CANVAS_W CANVAS_H <<<"$line"
}

# Waits for the canvas to take the given size.
wait_canvas_size() {
    local w=$1 h=$2 end=$((SECONDS + GUI_WAIT))
    while :; do
        find_canvas
        [ "$CANVAS_W" = "$w" ] && [ "$CANVAS_H" = "$h" ] && return 0
        [ "$SECONDS" -lt "$end" ] || break
        sleep 0.05
    done
    fail "canvas is ${CANVAS_W}x${CANVAS_H}, expected ${w}x${h}"
}

# Waits until a line like $2 follows the last line like $1 in the app's log (extended
# regular expressions).
wait_log_after() {
    local first=$1 then=$2 end=$((SECONDS + GUI_WAIT))
    until awk -v a="$first" -v b="$then" '$0 ~ a { seen = 0 } $0 ~ b { seen = 1 }
                                           END { exit !seen }' "$BREVAN_TEST_LOG"; do
        [ "$SECONDS" -lt "$end" ] || fail "no log line like '$then' after '$first' within $GUI_WAIT s"
        sleep 0.05
    done
}

# Saves what the canvas shows into $1 once the preview was drawn after the last log line
# like $2 (the scene loaded last, its pictures in place, unless given) and stays on screen.
grab_preview() {
    wait_log_after "${2:-^status }" '^preview-drawn$'
    "$GUI_PROBE" settle "$CANVAS" "$1" || fail "the canvas did not settle"
}

# Waits for a scene of W x H pixels to be loaded: its status text ("%3dx%3d") and the
# canvas at its size (the window takes its final size a moment after the status).
wait_scene() {
    wait_log "^status $(printf '%3dx%3d' "$1" "$2")\$"
    wait_canvas_size "$1" "$2"
}

# The pointer over the middle of the canvas: keys go there, and no tooltip opens.
# (The canvas's place from xwininfo: xdotool adds a child window's offset twice.)
park_pointer() {
    local cx cy
    read -r cx cy < <(xwininfo -id "$CANVAS" |
        awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
             /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x + int(w / 2), y + int(h / 2) }')
    xdotool mousemove "$cx" "$cy"
}

# Clicks toolbar widget $1 (0 load, 1 save, 2 OpenGL, 3 RayTrace, 4 Distribuido,
# 5 Iluminação Global) where the app placed it.
click_tool() {
    local index=$1 X Y WIDTH HEIGHT SCREEN x y w h
    read -r _ _ x y w h _ < <(grep "^widget $index " "$BREVAN_TEST_LOG" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    xdotool mousemove $((X + x + w / 2)) $((Y + y + h / 2)) click 1
}

# Waits until the app has handled every input sent to its window so far: a press of the right
# Shift key (which does nothing, and stops no flight) is sent after them, and its release comes
# back in the log. For the checks that something did not happen.
app_sync() {
    local n
    n=$(log_count '^key-up 65506$')
    xdotool windowfocus --sync "$WID" 2>/dev/null || true
    xdotool key Shift_R
    wait_log_count '^key-up 65506$' $((n + 1))
}

# The menu window open on the screen ("id x y w h"), waited for.
wait_popup() {
    local line="" end=$((SECONDS + GUI_WAIT))
    until line=$("$GUI_PROBE" popup 2>/dev/null); do
        [ "$SECONDS" -lt "$end" ] || fail "no menu opened"
        sleep 0.05
    done
    echo "$line"
}

# Picks the menu bar's item of command $1 (its name in the app's log) as a person does: a click
# on its menu's title, then on the item in the menu that opens; waits until the command ran
# (for an item that cannot act, give "inactive" as $2: the menu is then closed with Escape).
menu_item() {
    local name=$1 title pos count mx my mw mh X Y WIDTH HEIGHT SCREEN px py pw ph n
    read -r title pos count < <(awk -v n="$name" '
        $1 == "menu-item" { split($3, a, "/"); t = a[1]; k[t]++; if ($2 == n) { want = t; p = k[t] - 1 } }
        END { if (want != "") print want, p, k[want] }' "$BREVAN_TEST_LOG")
    [ -n "$title" ] || fail "no menu item '$name' in the log"
    read -r _ _ mx my mw mh _ < <(grep -E "^menu [0-9]+ .* $title\$" "$BREVAN_TEST_LOG" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    n=$(log_count "^command $name menu\$")
    xdotool mousemove $((X + mx + mw / 2)) $((Y + my + mh / 2)) click 1
    read -r _ px py pw ph < <(wait_popup)
    xdotool mousemove $((px + pw / 2)) $((py + (2 * pos + 1) * ph / (2 * count))) click 1
    if [ "${2:-}" = inactive ]; then
        xdotool key Escape
        app_sync
        [ "$(log_count "^command $name menu\$")" = "$n" ] || fail "the inactive item '$name' acted"
    else
        wait_log_count "^command $name menu\$" $((n + 1))
    fi
    park_pointer
}

# How the items of the menu holding command $1's item look, as a person sees them: the menu is
# opened (a click on its title), read from the screen and closed with Escape. One line per item
# of that menu, in its order: "NAME INK GAP", GAP the widest blank of its row in pixels
# (between an item's label and its shortcut), INK the darkest ink right of that blank (0 black
# .. 255 white: a greyed item's shortcut is light). The pointer stays on the title, so that no
# item is highlighted.
menu_look() {
    local name=$1 title names mx my mw mh X Y WIDTH HEIGHT SCREEN popup
    title=$(awk -v n="$name" '$1 == "menu-item" && $2 == n { split($3, a, "/"); print a[1] }' \
        "$BREVAN_TEST_LOG" | head -1)
    [ -n "$title" ] || fail "no menu item '$name' in the log"
    names=$(awk -v t="$title" '$1 == "menu-item" { split($3, a, "/"); if (a[1] == t) print $2 }' \
        "$BREVAN_TEST_LOG" | awk '!seen[$0]++')
    read -r _ _ mx my mw mh _ < <(grep -E "^menu [0-9]+ .* $title\$" "$BREVAN_TEST_LOG" | tail -1)
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    xdotool mousemove $((X + mx + mw / 2)) $((Y + my + mh / 2)) click 1
    read -r popup _ < <(wait_popup)
    "$GUI_PROBE" menurows "$popup" "$(echo "$names" | wc -l)" >menu_look.out ||
        fail "the menu '$title' could not be read"
    xdotool key Escape
    app_sync
    park_pointer
    paste -d' ' <(echo "$names") <(cut -d' ' -f2- menu_look.out)
}

# Clicks image pixel ($1, $2) on the canvas: x from the left, y from the bottom row. (The
# canvas's place and height on the screen from xwininfo, as they are now: xdotool adds a
# child window's offset twice.)
click_pixel() {
    local x=$1 y=$2 ax ay h
    read -r ax ay h < <(xwininfo -id "$CANVAS" |
        awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
             /^ *Height:/ { h = $2 } END { print x, y, h }')
    xdotool mousemove $((ax + x)) $((ay + h - 1 - y)) click 1
}

# Waits until at least $2 lines of the app's log match the extended regular expression
# (for up to $3 s, GUI_WAIT unless given).
wait_log_count() {
    local pattern=$1 n=$2 seconds=${3:-$GUI_WAIT}
    local end=$((SECONDS + seconds))
    while :; do
        [ "$(log_count "$pattern")" -ge "$n" ] && return 0
        [ "$SECONDS" -lt "$end" ] || break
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

# Keys typed into the canvas, with a pause between them; returns once the app has handled them.
keys() {
    xdotool windowfocus --sync "$WID" 2>/dev/null || true
    xdotool key --delay 40 "$@"
    app_sync
}

# A shortcut typed into the window, for one that opens a dialog (keys would wait for the app,
# which the dialog holds up): the caller waits for what it does.
shortcut() {
    xdotool windowfocus --sync "$WID" 2>/dev/null || true
    xdotool key "$1"
}

# Waits until window $1 (a dialog or message box just mapped) holds the keyboard focus,
# so that the keys typed next reach it.
focus_window() {
    local id=$1 end=$((SECONDS + GUI_WAIT))
    while :; do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && return 0
        [ "$SECONDS" -lt "$end" ] || fail "window $id did not take the keyboard focus"
        xdotool windowfocus "$id" 2>/dev/null || true
        sleep 0.05
    done
}

# Answers FLTK's file chooser titled $1: the name field holds the current folder; End, the
# file name, Return. The pointer stays off the name field, whose tooltip would swallow keys.
answer_dialog() {
    local title=$1 name=$2 dialog
    dialog=$(wait_window "^$title\$") || fail "no dialog '$title'"
    focus_window "$dialog"
    xdotool key End
    xdotool type --delay 20 "$name"
    xdotool key Return
    wait_gone "$dialog" || fail "dialog '$title' stayed open"
    park_pointer
}

cancel_dialog() {
    local title=$1 dialog
    dialog=$(wait_window "^$title\$") || fail "no dialog '$title'"
    focus_window "$dialog"
    xdotool key Escape
    wait_gone "$dialog" || fail "dialog '$title' stayed open"
    park_pointer
}

# Loads a scene through the open dialog.
load_scene() {
    click_tool 0
    answer_dialog "Abertura de arquivo" "$1"
}

# Saves the picture through the save dialog, under a name not yet used; returns once the file
# is there (it is written under another name and renamed, so it appears whole).
save_image() {
    local end=$((SECONDS + GUI_WAIT))
    [ ! -e "$1" ] || fail "save_image: $1 exists already"
    click_tool 1
    answer_dialog "Salva arquivo" "$1"
    until [ -e "$1" ]; do
        [ "$SECONDS" -lt "$end" ] || fail "$1 was not saved within $GUI_WAIT s"
        sleep 0.05
    done
}

# Closes a message box after checking it appeared.
dismiss_alert() {
    local box
    box=$(wait_window '^Brevan$') || fail "no message box"
    focus_window "$box"
    xdotool key Return
    wait_gone "$box" || fail "the message box stayed open"
    park_pointer
}

# Waits for the end of trace $1 (the log counts finished traces).
wait_trace() {
    wait_log_count '^trace-done' "$1"
}

# Waits for the next row of a trace to begin (a new "row" line in the log).
next_row() {
    wait_log_count '^row ' $(($(log_count '^row ') + 1))
}

# Clicks "RayTrace" and waits for the trace's first row to begin.
start_trace() {
    local n
    n=$(log_count '^row ')
    press_tool 3
    wait_log_count '^row ' $((n + 1))
}

# Presses "RayTrace" while gui_probe watches the canvas: the rows must grow bottom row first,
# every row so far shown after every swap, up to the picture $1 (within $2 s); then waits for
# the end of trace $3.
trace_watched() {
    local picture=$1 seconds=$2 n=$3 probe end
    "$GUI_PROBE" rows "$CANVAS" "$picture" "$seconds" >rows.out 2>&1 &
    probe=$!
    # The probe says when it has its first look; the trace starts after that.
    end=$((SECONDS + GUI_WAIT))
    until grep -q '^watching$' rows.out; do
        [ "$SECONDS" -lt "$end" ] && kill -0 "$probe" 2>/dev/null ||
            fail "the probe did not start: $(cat rows.out)"
        sleep 0.05
    done
    press_tool 3
    wait "$probe" || fail "trace on screen: $(cat rows.out)"
    cat rows.out
    wait_trace "$n"
}

# Closes the window as a window manager would; the program must end with status 0.
close_app() {
    local i rc=0
    local end=$((SECONDS + GUI_WAIT))
    "$GUI_PROBE" close "$WID"
    while [ "$SECONDS" -lt "$end" ]; do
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

# Fails when the app, left alone, uses more than 0.3 s of processor in one second of wall-clock
# time (a measurement over that second, not a wait for a state); $1 says what it was doing.
idle_cpu() {
    local before after
    before=$(cpu_seconds)
    sleep 1
    after=$(cpu_seconds)
    awk -v a="$before" -v b="$after" 'BEGIN { exit !(b - a < 0.3) }' ||
        fail "$1 used $before -> $after s of processor in 1 s"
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
