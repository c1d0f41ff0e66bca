# GUI test: the navigation keys. In the preview every move shows at once; upper case does
# nothing; after w, d, a and turns the traced picture is brevan-render's for the scene with the
# camera moved by the same amounts (computed by gui_probe from the keys' definition); in
# ray-trace mode the keys do nothing; after "OpenGL" they act again.
source "$(dirname "$0")/lib.sh"

camera_at() { # scene file from the moved eye and centre
    local file=$1 ex ey ez cx cy cz
    read -r ex ey ez cx cy cz <<<"$2"
    write_scene "$file" 64 48 "$ex $ey $ez $cx $cy $cz 0 1 0"
}

write_scene keys.rt4 64 48 "0 0 10 0 0 0 0 1 0"
start_app keys.rt4
wait_scene 64 48
grab_preview start.ppm

step "upper case does nothing"
keys shift+w shift+s shift+a shift+d
"$GUI_PROBE" unchanged "$CANVAS" start.ppm || fail "an upper-case key moved the camera"

step "every move shows at once"
for key in w d Left Left Up a; do
    "$GUI_PROBE" grab "$CANVAS" before.ppm
    keys "$key"
    "$GUI_PROBE" differ "$CANVAS" before.ppm || fail "the preview did not show key $key"
done
moved=$("$GUI_PROBE" camera 0 0 10 0 0 0 0 1 0 w d left left up a)
camera_at moved.rt4 "$moved"
render moved.rt4 moved.tga
"$GUI_PROBE" preview "$CANVAS" moved.tga 40 80 160 || fail "the preview does not show the moved camera's view"

step "the trace sees the moved camera"
press_tool 3
wait_trace 1
save_image moved_gui.tga
same_file moved_gui.tga moved.tga

step "in ray-trace mode keys do nothing"
keys w w Right Down
press_tool 3
wait_trace 2
save_image still_gui.tga
same_file still_gui.tga moved.tga

step "after OpenGL the keys act again"
press_tool 2
"$GUI_PROBE" grab "$CANVAS" before.ppm
keys s Right Down
"$GUI_PROBE" differ "$CANVAS" before.ppm || fail "the preview did not follow the keys"
moved=$("$GUI_PROBE" camera 0 0 10 0 0 0 0 1 0 w d left left up a s right down)
camera_at again.rt4 "$moved"
render again.rt4 again.tga
press_tool 3
wait_trace 3
save_image again_gui.tga
same_file again_gui.tga again.tga

close_app
echo "PASS"
