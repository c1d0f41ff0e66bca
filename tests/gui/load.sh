# GUI test: loading scenes through the open dialog (typed names). Cancelling changes nothing;
# a load sets the status text "%3dx%3d", sizes the canvas to the image and shows the preview
# (the objects where the traced picture has them, over the background colour); a scene
# without a camera gives a message naming the file and keeps the current scene, the status
# and canvas as they were. (FLTK's chooser offers only existing files: the file that cannot be
# opened is tested from the command line, in noscene.sh.)
source "$(dirname "$0")/lib.sh"

write_scene scene.rt4 64 48
write_scene wide.rt4 80 60 "1 2 12 0 0 0 0 1 0"
echo "RT 4" >nocamera.rt4
render scene.rt4 scene.tga
render wide.rt4 wide.tga
start_app

step "cancelling the dialog changes nothing"
click_tool 0
cancel_dialog "Abertura de arquivo"
[ "$(last_status)" = "status" ] || fail "status '$(last_status)' after a cancel"
find_canvas
[ "$CANVAS_W" = 500 ] && [ "$CANVAS_H" = 500 ] || fail "canvas ${CANVAS_W}x${CANVAS_H} after a cancel"

step "load: status, canvas size, preview"
load_scene scene.rt4
wait_scene 64 48
"$GUI_PROBE" preview "$CANVAS" scene.tga 40 80 160 || fail "the preview does not show the scene"

step "an unchanging preview keeps no processor busy"
idle_cpu "the unchanging preview"

step "an expose repaints the preview"
"$GUI_PROBE" grab "$CANVAS" preview.ppm
xdotool windowunmap --sync "$WID"
xdotool windowmap --sync "$WID"
find_canvas
"$GUI_PROBE" preview "$CANVAS" scene.tga 40 80 160 || fail "the preview is gone after an expose"

step "a scene without a camera: message naming it, the current scene kept"
load_scene nocamera.rt4
dismiss_alert
wait_log "^alert O arquivo de cena .*nocamera\.rt4 não define uma câmera"
[ "$(last_status)" = " 64x 48" ] || fail "status '$(last_status)' after a failed load"
find_canvas
[ "$CANVAS_W" = 64 ] && [ "$CANVAS_H" = 48 ] || fail "canvas ${CANVAS_W}x${CANVAS_H} after a failed load"
"$GUI_PROBE" preview "$CANVAS" scene.tga 40 80 160 || fail "the current scene is gone after a failed load"
press_tool 3 # RayTrace: the scene still loaded
wait_trace 1
"$GUI_PROBE" same "$CANVAS" scene.tga 1 || fail "the trace after a failed load is not the scene's"
press_tool 2 # OpenGL
app_sync
alive || fail "the program ended"

step "a second scene of another size"
load_scene wide.rt4
wait_scene 80 60
"$GUI_PROBE" preview "$CANVAS" wide.tga 40 80 160 || fail "the preview does not show the second scene"

close_app
echo "PASS"
