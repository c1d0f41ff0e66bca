# GUI test: no current scene. Before any load, and after a scene file that cannot be opened
# (given on the command line: a message naming it; a FIFO is not read, so it cannot block the
# window), "RayTrace", "OpenGL", save and the keys
# leave the program running with an empty canvas, no trace and no dialog; a later load works.
source "$(dirname "$0")/lib.sh"

nothing_happens() {
    press_tool 3 # RayTrace
    keys w s a d Left Right Up Down
    press_tool 2 # OpenGL
    keys w Left
    click_tool 1 # save: no image, so no dialog
    park_pointer
    no_window '^Salva arquivo$' || fail "save opened a dialog without an image"
    press_tool 3
    app_sync
    alive || fail "the program ended"
    [ "$(log_count '^trace-done')" = 0 ] || fail "a trace ran without a scene"
    [ "$(log_count '^alert')" = "${1:-0}" ] || fail "unexpected message"
    [ "$(last_status)" = "status" ] || fail "status '$(last_status)'"
    find_canvas
    [ "$CANVAS_W" = 500 ] && [ "$CANVAS_H" = 500 ] || fail "canvas ${CANVAS_W}x${CANVAS_H}"
    "$GUI_PROBE" blank "$CANVAS" || fail "something was drawn without a scene"
}

step "before any load"
start_app
nothing_happens
close_app

step "a scene file that cannot be opened: message naming it"
start_app missing.rt4
dismiss_alert
wait_log "^alert Não foi possível abrir o arquivo de cena missing\.rt4: arquivo não encontrado\.$"
nothing_happens 1

close_app

step "a FIFO named as the scene: refused at once with a message, the window answers"
mkfifo pipe.rt4
start_app pipe.rt4
dismiss_alert
wait_log "^alert O arquivo de cena pipe\.rt4 não é um arquivo comum\.$"
nothing_happens 1

step "a later load works"
write_scene scene.rt4 64 48
render scene.rt4 scene.tga
load_scene scene.rt4
wait_scene 64 48
press_tool 3
wait_trace 1
"$GUI_PROBE" same "$CANVAS" scene.tga 1 || fail "the trace after a failed start"
close_app

step "more than one argument: usage, status 2, no window"
rc=0
"$BREVAN" a.rt4 b.rt4 >usage.out 2>&1 || rc=$?
[ "$rc" = 2 ] && grep -q '^uso: brevan' usage.out || fail "status $rc: $(cat usage.out)"
echo "PASS"
