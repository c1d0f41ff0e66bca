# GUI test: the window answers while a distributed trace runs. A click on a toggle shows on
# screen within 100 ms and so does an expose (the window unmapped and mapped again: every
# pixel the trace had drawn is back), each measured from the input event to the pixels read
# back from the X server. Saving during the trace writes the complete rows so far (the rest
# black) and says so on the console, and the trace goes on to brevan-render's picture, byte
# for byte.
#
# Every check is taken while a trace runs, so the trace must outlast it whatever the machine.
# The app traces on as many threads as it has processors (its affinity), so it runs here on
# two processors at most, as on a two-core machine, however many the test's machine has; and
# its rows are slow by the scene (mirrors all round, 100 lights, 16 samples per pixel). The
# answers to the clicks and the expose are measured in a trace far longer than they take (it is
# stopped once they are done): nothing depends on which row a click lands in. The save is
# checked in a trace of its own, in a new process (whose random sequence starts afresh, so its
# picture is brevan-render's), with rows enough to outlast the save dialog many times over.
# Should a trace still end before its checks are done, the test fails saying so: it never takes
# a check made after the trace as one made during it.
source "$(dirname "$0")/lib.sh"

# A mirror box around the camera, 100 lights, spheres between: 880 pixels wide (the window
# stays on the virtual screen) and $2 rows high.
mirrors() {
    awk -v h="$2" 'BEGIN {
        print "RT 4"
        print "CAMERA 0 0 10 0 0 0 0 1 0 50 1 100 880 " h
        print "SCENE 30 40 70 40 40 40 null"
        print "MATERIAL 200 60 60 255 255 255 30 0.5 1 1 null"
        print "MATERIAL 220 220 230 255 255 255 80 0.9 1 1 null"
        print "MATERIAL 60 180 90 255 255 255 40 0.5 1 1 null"
        pi = atan2(0, -1)
        for (i = 0; i < 100; i++) {
            a = 2 * pi * i / 100
            printf "LIGHT %.3f %.3f %.3f 8 8 8\n", 5 * cos(a), 4 * sin(a), 4 + i % 5
        }
        print "BOX 1 -7 -5 -10 -6 5 14"
        print "BOX 1 6 -5 -10 7 5 14"
        print "BOX 1 -7 -5 -12 7 5 -11"
        print "BOX 1 -7 -6 -12 7 -5 14"
        print "BOX 1 -7 5 -12 7 6 14"
        print "BOX 1 -7 -5 12 7 5 13"
        for (i = 0; i < 6; i++)
            printf "SPHERE %d 0.8 %.2f 0 %.2f\n", (i % 2) * 2, -4 + i * 1.6, -2 + 0.3 * i
    }' >"$1"
}

# The first two processors this test may run on, as taskset lists them ("0,1"; one where it
# has only one).
two_processors() {
    awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status | tr ',' '\n' |
        awk -F- '{ last = NF > 1 ? $2 : $1; for (i = $1; i <= last; i++) print i }' |
        head -2 | paste -sd, -
}
PROCESSORS=$(two_processors)
[ -n "$PROCESSORS" ] || fail "no processors in /proc/self/status"
THREADS=$(echo "$PROCESSORS" | tr ',' '\n' | wc -l)
# shellcheck disable=SC2034 # start_app (lib.sh) runs the app under it
APP_RUN=(taskset -c "$PROCESSORS")
echo "   the app on processors $PROCESSORS"

# Fails when a trace has ended (done) since it started: the checks so far were not all made
# during the trace. $1 says which.
still_tracing() {
    [ "$(log_count '^trace-done')" = 0 ] ||
        fail "the trace ended before $1 ($(grep '^trace-seconds' "$BREVAN_TEST_LOG")): its rows are too fast for this check"
}

mirrors tall.rt4 200
mirrors mirrors.rt4 40
render mirrors.rt4 expected.tga --distributed

step "a trace of $THREADS threads, its rows slow"
start_app tall.rt4
wait_scene 880 200
press_tool 4 # "Distribuido"
press_tool 3 # "RayTrace"
next_row
grep '^row-threads ' "$BREVAN_TEST_LOG" | tail -1 | grep -qx "row-threads $THREADS" ||
    fail "the trace does not use $THREADS threads: $(grep '^row-threads ' "$BREVAN_TEST_LOG" | tail -1)"

step "a toggle clicked twice during the trace: each click on screen within 100 ms"
rect=$(tool_rect 4)
toggle=$(tool_point 4)
# shellcheck disable=SC2086
"$GUI_PROBE" grab "$WID" toggle0.ppm $rect
# shellcheck disable=SC2086
ms=$(react_ms "click:$toggle" "$WID" differ toggle0.ppm "$GUI_WAIT" $rect)
within_ms "$ms" 100 "the first click to the check box drawn"
# shellcheck disable=SC2086
"$GUI_PROBE" grab "$WID" toggle1.ppm $rect
# shellcheck disable=SC2086
ms=$(react_ms "click:$toggle" "$WID" differ toggle1.ppm "$GUI_WAIT" $rect)
within_ms "$ms" 100 "the second click to the check box drawn"
park_pointer
wait_log_after '^toggle distribuido 0 0$' '^toggle distribuido 1 1$'
still_tracing "the clicks were drawn"

step "an expose during the trace: the picture so far back within 100 ms"
next_row
"$GUI_PROBE" grab "$CANVAS" before.ppm
ms=$(react_ms "remap:$WID" "$CANVAS" restore before.ppm "$GUI_WAIT")
within_ms "$ms" 100 "the expose to the picture on screen"
find_canvas
park_pointer
still_tracing "the expose was drawn"
keys Escape
wait_log '^trace-stopped '
close_app

step "saving during the trace: the complete rows, the rest black, said on the console"
start_app mirrors.rt4
wait_scene 880 40
press_tool 4
press_tool 3
next_row
save_image partial.tga
wait_log '^saved-partial [01] [0-9]+ 40$'
read -r _ running rows _ < <(grep '^saved-partial ' "$BREVAN_TEST_LOG" | tail -1)
[ "$running" = 1 ] ||
    fail "the trace ended before the save dialog returned ($(grep '^trace-seconds' "$BREVAN_TEST_LOG")): its rows are too fast for this check"
[ "$rows" -gt 0 ] && [ "$rows" -lt 40 ] || fail "saved with $rows complete rows"
grep -q "^Imagem salva em .*partial\.tga durante o traçado: as $rows primeiras linhas de 40; as demais estão em preto\. O traçado continua\.$" \
    "$TMP/app.out" || fail "no message about the partial picture on the console"
"$GUI_PROBE" head partial.tga expected.tga "$rows" || fail "the partial picture"

step "the trace goes on to brevan-render's picture"
wait_trace 1
grep '^row ' "$BREVAN_TEST_LOG" | grep -qv ' 1 0$' && fail "a row was traced with other toggles"
"$GUI_PROBE" same "$CANVAS" expected.tga 1 || fail "the finished trace on screen"
save_image traced.tga
same_file traced.tga expected.tga
echo "   $(grep '^trace-seconds' "$BREVAN_TEST_LOG")"
close_app
echo "PASS"
