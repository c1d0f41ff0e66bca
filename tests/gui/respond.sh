# GUI test: the window answers while a distributed trace runs. A click on a toggle shows on
# screen within 100 ms and so does an expose (the window unmapped and mapped again: every
# pixel the trace had drawn is back), each measured from the input event to the pixels read
# back from the X server; the saved picture is still brevan-render's, byte for byte. Saving
# during the trace writes the complete rows so far (the rest black) and says so on the
# console, and the trace goes on to the end.
#
# The toggle ("Distribuido") is clicked twice at the start of a row: the row reads the toggles
# when it starts, so the picture is unchanged when both clicks land within that row (the app's
# log says which toggles each row used). The rows are slow (mirrors all round, 100 lights,
# 16 samples per pixel): should a click still fall into the next row, the check is run again
# from the start of a new process, whose random sequence starts afresh.
source "$(dirname "$0")/lib.sh"

# 880 x 10 pixels (the window stays on the virtual screen): a mirror box around the camera, 100 lights, spheres between.
awk 'BEGIN {
    print "RT 4"
    print "CAMERA 0 0 10 0 0 0 0 1 0 50 1 100 880 10"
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
}' >mirrors.rt4
render mirrors.rt4 expected.tga --distributed

attempt() {
    start_app mirrors.rt4
    wait_scene 880 10
    press_tool 4 # "Distribuido"
    press_tool 3 # "RayTrace"

    step "a toggle clicked twice during a row: each click on screen within 100 ms"
    next_row
    local rect toggle ms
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

    step "an expose during the trace: the picture so far back within 100 ms"
    next_row
    "$GUI_PROBE" grab "$CANVAS" before.ppm
    ms=$(react_ms "remap:$WID" "$CANVAS" restore before.ppm "$GUI_WAIT")
    within_ms "$ms" 100 "the expose to the picture on screen"
    find_canvas
    park_pointer
}

# At most three runs, each the first trace of a new process.
for run in 1 2 3; do
    attempt
    # Every row so far distributed only: the two clicks fell within one row.
    if ! grep '^row ' "$BREVAN_TEST_LOG" | grep -qv ' 1 0$'; then
        break
    fi
    [ "$run" = 3 ] && fail "three times a click fell into the next row"
    echo "   a click fell into the next row: again"
    close_app
done

step "saving during the trace: the complete rows, the rest black, said on the console"
next_row
save_image partial.tga
wait_log '^saved-partial 1 [0-9]+ 10$'
read -r _ _ rows _ < <(grep '^saved-partial ' "$BREVAN_TEST_LOG" | tail -1)
[ "$rows" -gt 0 ] && [ "$rows" -lt 10 ] || fail "saved with $rows complete rows"
grep -q "^Imagem salva em .*partial\.tga durante o traçado: as $rows primeiras linhas de 10; as demais estão em preto\. O traçado continua\.$" \
    "$TMP/app.out" || fail "no message about the partial picture on the console"
"$GUI_PROBE" head partial.tga expected.tga "$rows" || fail "the partial picture"

step "the trace goes on to brevan-render's picture"
wait_trace 1
grep '^row ' "$BREVAN_TEST_LOG" | grep -qv ' 1 0$' && fail "a row was traced with other toggles"
"$GUI_PROBE" same "$CANVAS" expected.tga 1 || fail "the finished trace on screen"
save_image traced.tga
same_file traced.tga expected.tga
close_app
echo "PASS"
