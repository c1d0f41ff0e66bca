# GUI test: "Arquivo > Observar arquivo" (the menu item, then its shortcut). With the toggle on, a save of the scene file shows within a
# second, whether the editor renames a new file over it or writes it in place, with the flown
# camera kept; a picture the scene names counts too, also one that was missing and appears; a
# broken save keeps the scene shown and says why in the messages window; with the toggle off
# nothing is reloaded. The scene lies in a folder of its own, where its pictures are looked
# for first.
source "$(dirname "$0")/lib.sh"

now() { date +%s.%N; }

# Waits for reload number $1 and checks that it came within a second of time $2.
reloaded_within_a_second() {
    local n=$1 t0=$2 t1
    wait_log_count '^reload ' "$n"
    t1=$(now)
    local delay
    delay=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
    echo "reload $n: $delay s after the save"
    awk -v d="$delay" 'BEGIN { exit !(d < 1.0) }' || fail "reload $n came $delay s after the save"
}

# Waits until the watch has looked at the files $1 more times.
looks() {
    wait_log_count '^watch-look ' $(($(log_count '^watch-look ') + $1))
}

# A second on the app's own clock, for the check that nothing happened meanwhile: a slow trace
# (both toggles on) runs until its progress says a second went by, and is stopped.
a_second_of_tracing() {
    local n
    n=$(log_count '^progress [0-9.]+ [1-9][0-9]*\.')
    press_tool 4
    press_tool 5
    start_trace
    wait_log_count '^progress [0-9.]+ [1-9][0-9]*\.' $((n + 1))
    press_tool 2
    press_tool 4
    press_tool 5
    app_sync
}

mkdir sub
write_scene sub/scene.rt4 64 48
start_app sub/scene.rt4
wait_scene 64 48
menu_item observar
wait_log '^watch 1$'
wait_log '^toggle observar 1 -1$'
keys w Left
moved=$("$GUI_PROBE" camera 0 0 10 0 0 0 0 1 0 w left)
read -r ex ey ez cx cy cz <<<"$moved"
looks 3
[ "$(log_count '^reload ')" = 0 ] || fail "reloaded without a change"

step "an editor's save through a temporary file and a rename"
write_scene new.rt4 64 48
sed -i 's/^MATERIAL 255 40 40 /MATERIAL 255 230 40 /' new.rt4
cp new.rt4 expected.rt4
sed -i "s/^CAMERA .*/CAMERA $ex $ey $ez $cx $cy $cz 0 1 0 60 1 100 64 48/" expected.rt4
render expected.rt4 expected.tga
t0=$(now)
mv -f new.rt4 sub/scene.rt4
reloaded_within_a_second 1 "$t0"
wait_log_count '^reload-camera kept$' 1
press_tool 3
wait_trace 1
save_image renamed.tga
same_file renamed.tga expected.tga
press_tool 2 # back to the preview

step "a save in place"
sed 's/^MATERIAL 60 200 90 /MATERIAL 60 90 200 /' sub/scene.rt4 >edited.tmp
sed -i 's/^MATERIAL 60 200 90 /MATERIAL 60 90 200 /' expected.rt4
render expected.rt4 expected2.tga
t0=$(now)
cat edited.tmp >sub/scene.rt4
reloaded_within_a_second 2 "$t0"
press_tool 3
wait_trace 2
save_image in_place.tga
same_file in_place.tga expected2.tga
press_tool 2

step "a picture named by the scene: missing, then there (beside the scene), then changed"
convert -size 8x8 xc:'rgb(250,250,20)' yellow.tga
convert -size 8x8 xc:'rgb(20,250,250)' cyan.tga
sed -i 's/^MATERIAL 220 220 220 0 0 0 1 0 1 1 null$/MATERIAL 220 220 220 0 0 0 1 0 1 1 floor.tga/' sub/scene.rt4 expected.rt4
wait_log_count '^reload ' 3
wait_log 'erro na leitura de floor\.tga'
t0=$(now)
cp yellow.tga sub/floor.tga
reloaded_within_a_second 4 "$t0"
cp yellow.tga floor.tga # beside expected.rt4, for brevan-render
render expected.rt4 yellow_floor.tga
press_tool 3
wait_trace 3
save_image yellow_gui.tga
same_file yellow_gui.tga yellow_floor.tga
press_tool 2
t0=$(now)
cp cyan.tga sub/floor.tga.tmp
mv -f sub/floor.tga.tmp sub/floor.tga
cp cyan.tga floor.tga
reloaded_within_a_second 5 "$t0"
render expected.rt4 cyan_floor.tga
cmp -s yellow_floor.tga cyan_floor.tga && fail "the picture makes no difference to the test scene"
press_tool 3
wait_trace 4
save_image cyan_gui.tga
same_file cyan_gui.tga cyan_floor.tga
press_tool 2

step "a broken save keeps the scene and says why; the fix is taken"
cp sub/scene.rt4 good.rt4
echo "RT 4" >sub/scene.rt4
wait_log "^reload-failed O arquivo de cena sub/scene\.rt4 não define uma câmera \(linha CAMERA\)\.$"
wait_window '^Mensagens da cena$' >/dev/null || fail "the messages window did not open"
no_window '^Brevan$' || fail "a reload opened a message box"
[ "$(last_status)" = " 64x 48" ] || fail "status '$(last_status)' after a broken save"
looks 5
[ "$(log_count '^reload ')" = 6 ] || fail "the broken file was read again without a change"
t0=$(now)
cp good.rt4 sub/scene.rt4
reloaded_within_a_second 7 "$t0"
press_tool 3
wait_trace 5
save_image fixed.tga
same_file fixed.tga cyan_floor.tga
press_tool 2

step "with the toggle off (Ctrl+F5) nothing is reloaded"
keys ctrl+F5
wait_log '^watch 0$'
wait_log '^toggle observar 0 -1$'
sed -i 's/^MATERIAL 255 230 40 /MATERIAL 255 40 40 /' sub/scene.rt4
looked=$(log_count '^watch-look ')
a_second_of_tracing
[ "$(log_count '^watch-look ')" = "$looked" ] || fail "the watch looked with the toggle off"
[ "$(log_count '^reload ')" = 7 ] || fail "reloaded with the toggle off"
alive || fail "the program ended"

close_app
echo "PASS"
