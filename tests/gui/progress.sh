# GUI test: progress a person can see. On a trace of slow rows (a diffuse room with the gather
# and 16 samples per pixel) the row under way fills as its pixels are done: two screenshots
# during one row differ, and each shows the complete rows below, some pixels of that row (as
# in the finished picture) and nothing above. The progress bar beside the status label moves;
# it changes at most a few times a second; its share follows the pixels, not only whole rows;
# its estimate of the total time lies near the time the trace really took; at the end it says
# the trace is done, and the picture is brevan-render's. On the showcase with the gather (a
# trace of days) it says plainly how many, or between how many, hours or days are left.
# The status text stays.
source "$(dirname "$0")/lib.sh"

# 640 x 8 pixels: a closed room of diffuse walls (every gather sample meets a wall), 160
# lights, two spheres.
awk 'BEGIN {
    print "RT 4"
    print "CAMERA 0 0 9 0 0 0 0 1 0 50 1 100 640 8"
    print "SCENE 30 40 70 30 30 30 null"
    print "MATERIAL 220 200 180 0 0 0 1 0 1 1 null"
    print "MATERIAL 90 140 220 0 0 0 1 0 1 1 null"
    print "MATERIAL 230 90 70 0 0 0 1 0 1 1 null"
    for (i = 0; i < 160; i++)
        printf "LIGHT %.2f %.2f %.2f 10 10 10\n", -3 + 6 * (i % 4) / 3, 2 + (i % 2) + int(i / 40) / 8, 2 + int(i % 40 / 4)
    print "BOX 0 -6 -4 -6 6 -3.5 12"
    print "BOX 0 -6 3.5 -6 6 4 12"
    print "BOX 1 -6.5 -4 -6 -6 4 12"
    print "BOX 1 6 -4 -6 6.5 4 12"
    print "BOX 0 -6 -4 -6.5 6 4 -6"
    print "BOX 0 -6 -4 12 6 4 12.5"
    print "SPHERE 2 1.5 -1.5 -1 -2"
    print "SPHERE 1 1 2 0.5 0"
}' >room.rt4
render room.rt4 expected.tga --distributed --gi
cp "$SCENES"/showcase.rt4 "$SCENES"/*.tga .

start_app room.rt4
wait_scene 640 8
read -r _ bx by bw bh < <(grep '^progress-bar ' "$BREVAN_TEST_LOG" | tail -1)
press_tool 4 # "Distribuido"
press_tool 5 # "Iluminação Global"
press_tool 3

step "a slow row fills: two screenshots during one row differ"
done_partial=0
for ((try = 0; try < 6 && !done_partial; try++)); do
    next_row
    n=$(log_count '^row ')
    # The first screenshot once some pixels of the row are shown.
    end=$((SECONDS + GUI_WAIT))
    while :; do
        first=$("$GUI_PROBE" partial "$CANVAS" expected.tga) || fail "the first screenshot: $first"
        read -r k1 p1 <<<"$first"
        [ "$p1" -gt 0 ] && break
        [ "$SECONDS" -lt "$end" ] || fail "no pixel of the row under way was shown"
        sleep 0.05
    done
    "$GUI_PROBE" grab "$CANVAS" first.ppm
    "$GUI_PROBE" grab "$WID" bar1.ppm "$bx" "$by" "$bw" "$bh"
    # The second once the canvas has changed (more of the row, or the next row).
    "$GUI_PROBE" differ "$CANVAS" first.ppm || fail "the canvas did not change during the trace"
    second=$("$GUI_PROBE" partial "$CANVAS" expected.tga) || fail "the second screenshot: $second"
    [ "$(log_count '^row ')" = "$n" ] || continue # the row ended meanwhile: the next one
    read -r k1 p1 <<<"$first"
    read -r k2 p2 <<<"$second"
    # The row can be on screen complete a moment before its log line: the next one then.
    [ "$k2" = $((k1 + 1)) ] && continue
    [ "$k1" = "$k2" ] || fail "complete rows $k1 then $k2 during one row"
    [ "$p2" -gt "$p1" ] || fail "row $k1 showed $p1 pixels, then $p2"
    "$GUI_PROBE" differ "$CANVAS" first.ppm || fail "the two screenshots are the same"
    echo "   row $k1: $p1 pixels shown, then $p2"
    done_partial=1
done
[ "$done_partial" = 1 ] || fail "no row lasted for two screenshots"

step "the progress bar moves"
"$GUI_PROBE" differ "$WID" bar1.ppm "$bx" "$by" "$bw" "$bh" ||
    fail "the progress bar did not change"
[ "$(last_status)" = "640x  8" ] || fail "status '$(last_status)' during the trace"

wait_trace 1
"$GUI_PROBE" same "$CANVAS" expected.tga 1 || fail "the finished trace on screen"
save_image traced.tga
same_file traced.tga expected.tga
[ "$(last_status)" = "640x  8" ] || fail "status '$(last_status)' after the trace"

step "the progress: a few times a second, pixel grain, a sane estimate, done at the end"
total=$(grep '^trace-seconds ' "$BREVAN_TEST_LOG" | cut -d' ' -f2)
grep '^progress [0-9]' "$BREVAN_TEST_LOG" | cut -d'|' -f1 >progress.txt
grep '^progress [0-9]' "$BREVAN_TEST_LOG" | tail -1 | grep -q '|100% · concluído em [0-9]*:[0-9][0-9]$' ||
    fail "the last progress does not say the trace is done"
awk -v total="$total" -v rows=8 '
    { share[NR] = $2; elapsed[NR] = $3; left[NR] = $4 }
    END {
        sane = 0; partRow = 0
        for (i = 2; i <= NR; i++) {
            if (share[i] < share[i - 1]) { print "share went back at update " i; exit 1 }
            # At most a few times a second (the last update, at the end, may come sooner).
            if (i < NR && elapsed[i] - elapsed[i - 1] < 0.2) { print "updates " elapsed[i - 1] " and " elapsed[i]; exit 1 }
        }
        for (i = 1; i < NR; i++) {
            f = share[i] * rows
            if (f - int(f) > 0.01 && f - int(f) < 0.99) partRow++
            if (share[i] >= 0.25 && share[i] <= 0.9) {
                guess = elapsed[i] + left[i]
                if (guess < 0.6 * total || guess > 1.6 * total) {
                    print "at " share[i] ": " elapsed[i] " s spent + " left[i] " s left, the trace took " total " s"; exit 1
                }
                sane++
            }
        }
        print "   " NR " updates in " total " s, " partRow " within a row, " sane " estimates checked"
        if (NR < 5 || partRow < 2 || sane < 2) { print "too few updates to judge"; exit 1 }
        if (NR > 5 * total + 3) { print "too many updates"; exit 1 }
    }' progress.txt || fail "the progress updates"

step "a trace of many hours says so plainly"
load_scene showcase.rt4
wait_scene 500 400
wait_log '^progress-hidden$'
press_tool 3 # the toggles are still on
wait_log '^progress [0-9.]+ [0-9.]+ [0-9.]+\|[0-9]+,[0-9]% · [0-9:]+( decorridos)? · faltam (cerca de [0-9]+|de [0-9]+ a [0-9]+|menos de [0-9]+) (horas|dias|hora|dia)( · rascunho)?$'
press_tool 2
wait_log '^trace-stopped '
grep '^progress ' "$BREVAN_TEST_LOG" | tail -1 | grep -q '|[0-9]*,[0-9]% · interrompido após [0-9]*:[0-9][0-9]$' ||
    fail "the progress does not say the trace was stopped"
close_app
echo "PASS"
