# GUI test: the flown camera written down. Ctrl+C and "Câmera > Copiar câmera" put the
# current view as a CAMERA line on the clipboard and the console, with the file's fovy, near,
# far and size; pasted into the scene file and reloaded, the traced picture is the one traced
# before, byte for byte (and brevan-render's of the edited file).
source "$(dirname "$0")/lib.sh"

write_scene scene.rt4 80 60
start_app scene.rt4
wait_scene 80 60

step "fly, trace, save"
keys w w d Left Left Left Up a s Right
press_tool 3
wait_trace 1
save_image flown.tga

step "Ctrl+C on the canvas: the CAMERA line on the clipboard and the console"
keys ctrl+c
wait_log '^camera-line CAMERA '
line=$(grep '^camera-line ' "$BREVAN_TEST_LOG" | tail -1 | cut -c13-)
clip=$("$GUI_PROBE" clipboard) || fail "nothing on the clipboard"
[ "$clip" = "$line" ] || fail "clipboard '$clip', logged '$line'"
grep -qxF "$line" "$TMP/app.out" || fail "the line is not on the console"
# Eye and centre as the keys put them, every digit; up, fovy, near, far and size as in the file.
moved=$("$GUI_PROBE" camera 0 0 10 0 0 0 0 1 0 w w d left left left up a s right)
[ "$line" = "CAMERA $moved 0 1 0 60 1 100 80 60" ] || fail "line '$line', expected the camera at '$moved'"

step "the menu item gives the same line"
menu_item copiar
wait_log_count '^camera-line ' 2
[ "$(grep '^camera-line ' "$BREVAN_TEST_LOG" | tail -1 | cut -c13-)" = "$line" ] || fail "the button's line differs"

step "pasted into the file and reloaded: the same picture"
sed -i "s/^CAMERA .*/$line/" scene.rt4
render scene.rt4 pasted_cli.tga
keys F5
wait_log '^reload-camera file$'
press_tool 2 # OpenGL, then RayTrace: a camera rebuilt from the loaded line
press_tool 3
wait_trace 2
save_image pasted.tga
same_file pasted.tga flown.tga
same_file pasted_cli.tga flown.tga

close_app
echo "PASS"
