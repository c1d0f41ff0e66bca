# GUI test: the toggles. "Distribuido" clicked twice is off again; on, the trace and the saved
# file are brevan-render's --distributed picture (the first random draws of the process). A
# toggle switched during a trace acts from the next row: "Iluminação Global" switched off
# part-way gives rows of the --gi picture below some row and of the plain picture above. The
# window keeps answering between rows: "OpenGL" stops a trace and brings the preview back,
# and closing the window during a trace ends the program with status 0. The same toggle on a
# scene with a mirror and glass (gathers nest), traced on every core: the same split.
source "$(dirname "$0")/lib.sh"

write_scene toggle.rt4 64 48
render toggle.rt4 plain.tga
render toggle.rt4 distributed.tga --distributed
# A diffuse room that fills the picture: every pixel gathers, so a row takes a while.
cat >room.rt4 <<'SCENE'
RT 4
CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 480 360
SCENE 40 80 160 40 40 40 null
MATERIAL 230 80 60 0 0 0 1 0 1 1 null
MATERIAL 220 220 220 0 0 0 1 0 1 1 null
MATERIAL 80 120 230 0 0 0 1 0 1 1 null
LIGHT 3 5 8 255 255 255
SPHERE 0 2 -1 0 0
TRIANGLE 1 -20 -3 -20 20 -3 20 20 -3 -20 0 0 1 1 1 0
TRIANGLE 1 -20 -3 -20 -20 -3 20 20 -3 20 0 0 1 1 1 0
TRIANGLE 2 -20 -20 -5 20 -20 -5 20 20 -5 0 0 1 0 1 1
TRIANGLE 2 -20 -20 -5 20 20 -5 -20 20 -5 0 0 1 1 0 1
SCENE
render room.rt4 room_gi.tga --gi
render room.rt4 room_plain.tga
# A mirror ball and a glass ball on a floor under the sky: some gathers' samples meet them and
# gather again through them.
cat >mirror.rt4 <<'SCENE'
RT 4
CAMERA 0 1 10 0 0 0 0 1 0 50 1 100 64 48
SCENE 40 80 160 40 40 40 null
MATERIAL 230 80 60 255 255 255 20 0.7 1 1 null
MATERIAL 220 220 220 0 0 0 1 0 1 1 null
MATERIAL 200 200 255 0 0 0 1 0 1.4 0.4 null
LIGHT 3 5 8 255 255 255
SPHERE 0 1 -1 0 0
SPHERE 2 0.6 1.6 -0.4 1
TRIANGLE 1 -20 -1 -20 20 -1 20 20 -1 -20 0 0 1 1 1 0
TRIANGLE 1 -20 -1 -20 -20 -1 20 20 -1 20 0 0 1 1 1 0
SCENE
render mirror.rt4 mirror_gi.tga --gi
render mirror.rt4 mirror_plain.tga

start_app toggle.rt4
wait_scene 64 48

step "Distribuido twice: off again"
press_tool 4
press_tool 4
press_tool 3
wait_trace 1
save_image twice.tga
same_file twice.tga plain.tga

step "Distribuido on: the distributed picture"
press_tool 4
press_tool 3
wait_trace 2
"$GUI_PROBE" same "$CANVAS" distributed.tga 1 || fail "the distributed trace on screen"
save_image distributed_gui.tga
same_file distributed_gui.tga distributed.tga
close_app

step "Iluminação Global switched off during a trace: from the next row on"
start_app room.rt4
wait_scene 480 360
press_tool 5
press_tool 3
# Row 1 begun: row 0 was traced with the gather.
wait_log '^row 1 0 1$'
press_tool 5
wait_trace 1
save_image room_gui.tga
"$GUI_PROBE" splice room_gui.tga room_gi.tga room_plain.tga || fail "rows of both modes not split at a row"

step "OpenGL during a trace: the trace stops, the preview is back"
press_tool 2
grab_preview preview.ppm '^trace-done'
press_tool 5 # "Iluminação Global" on again: a slow trace
start_trace
stopped=$(log_count '^trace-stopped')
press_tool 2
"$GUI_PROBE" unchanged "$CANVAS" preview.ppm || fail "the preview did not replace the trace"
# The trace's thread is over once it is said to be stopped.
wait_log_count '^trace-stopped' $((stopped + 1))
app_sync
[ "$(log_count '^trace-done')" = 1 ] || fail "the trace went on after OpenGL"
"$GUI_PROBE" unchanged "$CANVAS" preview.ppm || fail "the preview did not stay"

step "closing the window during a trace"
start_trace
close_app

step "Iluminação Global switched off during a trace with a mirror and glass, on every core"
start_app mirror.rt4
wait_log '^status  64x 48$' 5
press_tool 5
press_tool 3
wait_log '^row 12 0 1$' 60
press_tool 5
wait_trace 1
save_image mirror_gui.tga
"$GUI_PROBE" splice mirror_gui.tga mirror_gi.tga mirror_plain.tga || fail "the mirror scene's rows not split at a row"
grep -q '^row [0-9]* 0 0$' "$BREVAN_TEST_LOG" || fail "no row was traced without the gather"
if [ "$(nproc)" -ge 2 ]; then
    grep '^row-threads ' "$BREVAN_TEST_LOG" | grep -qv '^row-threads 1$' || fail "the rows went on one thread"
fi
close_app
echo "PASS"
