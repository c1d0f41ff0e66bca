# GUI test: a trace stops at once. The showcase with global illumination (its mirror and glass
# nest gathers: the first rows alone take minutes) is traced for a second, then "OpenGL"
# brings the preview back, loading another scene shows that scene's preview, and closing
# the window ends the program: each measured from the click, key or close request to the
# result (the picture on screen, the program's end), within 0.5 s for the pictures and 1 s
# for the end. The window answers all along: the clicks land while the trace runs.
source "$(dirname "$0")/lib.sh"

cp "$SCENES"/showcase.rt4 "$SCENES"/*.tga .
# A quick scene without boxes (a box shows the texture loaded last, which differs between
# the two runs below).
cat >other.rt4 <<'SCENE'
RT 4
CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 96 72
SCENE 40 80 160 60 60 60 null
MATERIAL 255 40 40 255 255 255 20 0 1 1 null
MATERIAL 60 200 90 255 255 255 50 0 1 1 null
LIGHT 5 5 10 255 255 255
SPHERE 0 2 -1 0 0
SPHERE 1 1.2 2.5 1 1
TRIANGLE 1 -6 -2 -6 6 -2 6 6 -2 -6 0 0 1 1 1 0
SCENE

# The preview of the other scene, as the app shows it.
start_app other.rt4
wait_scene 96 72
grab_preview other.ppm
close_app

start_app showcase.rt4
wait_scene 500 400
grab_preview preview.ppm
press_tool 5 # "Iluminação Global"

# A trace under way: its first row begun, a second gone by on the app's own clock (its
# progress says so), no trace finished.
trace_for_a_second() {
    local n
    n=$(log_count '^progress [0-9.]+ [1-9][0-9]*\.')
    start_trace
    wait_log_count '^progress [0-9.]+ [1-9][0-9]*\.' $((n + 1))
    alive || fail "the program ended during the trace"
    [ "$(log_count '^trace-done')" = 0 ] || fail "the showcase with the gather finished within a second"
}

step "OpenGL during the trace: the preview within 0.5 s"
trace_for_a_second
ms=$(react_ms "click:$(tool_point 2)" "$CANVAS" equal preview.ppm "$GUI_WAIT")
within_ms "$ms" 500 "OpenGL to the preview on screen"
park_pointer
wait_log '^trace-stopped '
# The trace's thread is over once it is said to be stopped: no row comes after.
rows=$(log_count '^row ')
app_sync
[ "$(log_count '^row ')" = "$rows" ] || fail "rows were traced after OpenGL"
"$GUI_PROBE" unchanged "$CANVAS" preview.ppm || fail "the preview did not stay"

step "loading another scene during the trace: its preview within 0.5 s"
trace_for_a_second
click_tool 0
dialog=$(wait_window '^Abertura de arquivo$') || fail "no open dialog"
focus_window "$dialog"
xdotool key End
xdotool type --delay 20 other.rt4
ms=$(react_ms key:Return "$CANVAS" equal other.ppm "$GUI_WAIT")
within_ms "$ms" 500 "the load to the other scene's preview on screen"
park_pointer
wait_scene 96 72
wait_log '^trace-stopped '

step "closing the window during the trace: the program ends with status 0 within 1 s"
load_scene showcase.rt4
wait_scene 500 400
trace_for_a_second
t0=$EPOCHREALTIME
"$GUI_PROBE" close "$WID"
end=$((SECONDS + GUI_WAIT))
while alive && [ "$SECONDS" -lt "$end" ]; do
    sleep 0.01
done
t1=$EPOCHREALTIME
alive && fail "the program did not end after its window was closed"
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" = 0 ] || fail "the program ended with status $rc"
within_ms "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", 1000 * (b - a) }')" 1000 \
    "closing to the end of the program"
echo "PASS"
