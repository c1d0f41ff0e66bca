# GUI test: reading the scene file again with F5 and "Recarregar". An edit shows at once and
# the camera flown with the keys stays; a changed CAMERA line is taken; a reload during a
# trace stops it and shows the new preview; a broken or unreadable file keeps the scene shown
# and says why in the messages window, which lists skipped lines with their numbers (the
# console keeps its messages). The scene is opened from the command line.
source "$(dirname "$0")/lib.sh"

# The test scene with its CAMERA line replaced and the red material made yellow.
edited_scene() { # file camera-fields width height
    write_scene "$1" "$3" "$4" "$2"
    sed -i 's/^MATERIAL 255 40 40 /MATERIAL 255 230 40 /' "$1"
}

write_scene scene.rt4 64 48
start_app scene.rt4
wait_scene 64 48
wait_log '^messages 0$'
no_window '^Mensagens da cena$' || fail "the messages window opened for a load without messages"

step "F5 after an edit: the new scene, the flown camera kept"
keys w d Left Up
moved=$("$GUI_PROBE" camera 0 0 10 0 0 0 0 1 0 w d left up)
edited_scene scene.rt4 "0 0 10 0 0 0 0 1 0" 64 48
read -r ex ey ez cx cy cz <<<"$moved"
edited_scene expected.rt4 "$ex $ey $ez $cx $cy $cz 0 1 0" 64 48
render expected.rt4 expected.tga
keys F5
wait_log_count '^reload-camera kept$' 1
"$GUI_PROBE" preview "$CANVAS" expected.tga 40 80 160 || fail "the preview does not show the edited scene"
press_tool 3
wait_trace 1
save_image kept.tga
same_file kept.tga expected.tga

step "the menu item does the same, from ray-trace mode too"
sed -i 's/^MATERIAL 60 200 90 /MATERIAL 60 90 200 /' scene.rt4 expected.rt4
render expected.rt4 expected2.tga
menu_item recarregar
wait_log_count '^reload-camera kept$' 2
press_tool 3
wait_trace 2
save_image kept2.tga
same_file kept2.tga expected2.tga

step "a changed CAMERA line is taken"
press_tool 2 # OpenGL: the keys act again
keys a a
edited_scene scene.rt4 "1 2 12 0 0 0 0 1 0" 96 72
sed -i 's/^MATERIAL 60 200 90 /MATERIAL 60 90 200 /' scene.rt4
render scene.rt4 file_camera.tga
keys F5
wait_log_count '^reload-camera file$' 1
wait_scene 96 72
press_tool 3
wait_trace 3
save_image file_camera_gui.tga
same_file file_camera_gui.tga file_camera.tga

step "a reload during a trace stops it and shows the new preview"
# Distributed with the gather: a trace of many seconds. No mirrors or glass, so the gather's
# rows run side by side and each row is short.
matte() { sed -i -e 's/ 20 0.3 1 1 null$/ 20 0 1 1 null/' -e 's/ 80 0.1 1.5 0.5 null$/ 80 0 1 1 null/' "$1"; }
edited_scene scene.rt4 "1 2 12 0 0 0 0 1 0" 320 240
matte scene.rt4
keys F5
wait_scene 320 240
press_tool 4 # Distribuido
press_tool 5 # Iluminação Global
done_before=$(log_count '^trace-done')
stopped=$(log_count '^trace-stopped')
start_trace
[ "$(log_count '^trace-done')" = "$done_before" ] || fail "the trace ended before the test could reload"
sed -i 's/^MATERIAL 255 230 40 /MATERIAL 255 40 40 /' scene.rt4
render scene.rt4 red.tga
keys F5
wait_log_count '^reload ' 5
"$GUI_PROBE" preview "$CANVAS" red.tga 40 80 160 || fail "no preview of the new scene after a reload during a trace"
# The trace's thread is over once it is said to be stopped.
wait_log_count '^trace-stopped' $((stopped + 1))
app_sync
[ "$(log_count '^trace-done')" = "$done_before" ] || fail "the trace went on after the reload"
press_tool 4 # both off again
press_tool 5
edited_scene scene.rt4 "1 2 12 0 0 0 0 1 0" 320 240

step "skipped lines: the messages window lists them with their numbers"
printf 'this is no command\nSPHERE 9 1 0 0 0\n' >>scene.rt4 # lines 15 and 16
keys F5
wait_log '^message 15 sceLoad: Ignorando comando: this is no command$'
wait_log '^message 16 sceLoad: O objeto da linha 16 usa o material 9, que nao foi definido\. Ignorando\.$'
wait_window '^Mensagens da cena$' >/dev/null || fail "the messages window did not open"
grep -q '^sceLoad: Ignorando comando:$' "$TMP/app.out" || fail "the console lost the loader's message"
grep -q '^ this is no command$' "$TMP/app.out" || fail "the console lost the skipped line"

step "closed, the messages window opens again with \"Mensagens\" (the menu item, then Ctrl+M)"
messages=$(wait_window '^Mensagens da cena$')
"$GUI_PROBE" close "$messages"
wait_gone "$messages" || fail "the messages window stayed open"
menu_item mensagens
messages=$(wait_window '^Mensagens da cena$') || fail "\"Mensagens\" did not open the window"
"$GUI_PROBE" close "$messages"
wait_gone "$messages" || fail "the messages window stayed open"
keys ctrl+m
wait_window '^Mensagens da cena$' >/dev/null || fail "\"Mensagens\" did not open the window"

step "a broken file keeps the scene shown and says why"
press_tool 3
wait_trace 4
save_image before_broken.tga
cp scene.rt4 good.rt4
sed -i 's/^CAMERA .*/CAMERA 1 2 12 0 0 0 0 1 0 sixty 1 100 320 240/' scene.rt4
keys F5
wait_log "^reload-failed O arquivo de cena scene\.rt4 não define uma câmera \(linha CAMERA\)\.$"
wait_log '^message 2 sceLoad: Ignorando comando: CAMERA 1 2 12 0 0 0 0 1 0 sixty 1 100 320 240$'
no_window '^Brevan$' || fail "a reload opened a message box"
[ "$(last_status)" = "320x240" ] || fail "status '$(last_status)' after a broken reload"
find_canvas
[ "$CANVAS_W" = 320 ] && [ "$CANVAS_H" = 240 ] || fail "canvas ${CANVAS_W}x${CANVAS_H} after a broken reload"
press_tool 3
wait_trace 5
save_image after_broken.tga
same_file after_broken.tga before_broken.tga

step "an unreadable file: the same"
mv scene.rt4 away.rt4
keys F5
wait_log "^reload-failed Não foi possível abrir o arquivo de cena scene\.rt4: arquivo não encontrado\.$"
[ "$(last_status)" = "320x240" ] || fail "status '$(last_status)' after a failed reload"

step "the fixed file reloads"
cp good.rt4 scene.rt4
keys F5
wait_log_count '^reload-camera kept$' 3
press_tool 3
wait_trace 6
save_image fixed.tga
same_file fixed.tga before_broken.tga
alive || fail "the program ended"

close_app
echo "PASS"
