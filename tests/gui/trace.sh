# GUI test: "RayTrace". The rows appear bottom row first, each swap showing every row traced so
# far; the finished picture on the canvas and the file saved through the dialog are those of
# brevan-render (file byte for byte, screen within 1 per channel); an expose repaints the
# stored picture; a picture that cannot be saved gives a message naming the file. The scene
# is opened from the command line.
source "$(dirname "$0")/lib.sh"

write_scene trace.rt4 160 120
render trace.rt4 expected.tga

step "scene given on the command line"
start_app trace.rt4
wait_scene 160 120

step "RayTrace: rows bottom first, all rows so far after every swap"
trace_watched expected.tga "$GUI_WAIT" 1
"$GUI_PROBE" same "$CANVAS" expected.tga 1 || fail "the finished trace on screen"

step "save: the same bytes as brevan-render"
save_image traced.tga
[ -f traced.tga ] || fail "nothing saved"
same_file traced.tga expected.tga

step "an expose repaints the finished picture"
xdotool windowunmap --sync "$WID"
xdotool windowmap --sync "$WID"
find_canvas
"$GUI_PROBE" wait "$CANVAS" expected.tga 1 5 || fail "the picture is gone after an expose"

step "a picture that cannot be saved: message naming the file"
click_tool 1
answer_dialog "Salva arquivo" nodir/traced.tga
dismiss_alert
wait_log "^alert Não foi possível salvar o arquivo de imagem .*nodir/traced\.tga: a pasta não existe\.$"
alive || fail "the program ended"

step "RayTrace again starts over and gives the same picture"
press_tool 3
wait_trace 2
"$GUI_PROBE" same "$CANVAS" expected.tga 1 || fail "the second trace on screen"
save_image again.tga
same_file again.tga expected.tga

close_app
echo "PASS"
