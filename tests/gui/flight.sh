# GUI test: flights. "Câmera > Gravar voo" records every move of the keys as a key at the time
# since the recording began (the first key the camera at the start) and saves the flight where
# the save dialog says; a cancelled dialog asks before the recording is dropped. "Câmera >
# Reproduzir voo" plays a flight in the preview at its real speed: the preview follows it, and
# afterwards shows the view flown to before; any key (Esc too, which closes no window), "OpenGL"
# or "Ver > Parar" stops it at once (the key moves nothing); a bad file is refused with its line
# and the view stays. The menu items are ticked while a recording or a flight is under way. A
# recording saved into a pipe is saved once its reader has it; one that a device fails to take
# (a full device of the test's own, as root) is said and offered again, never lost.
source "$(dirname "$0")/lib.sh"

# Runs a gui_probe check until it holds, within the generous ceiling.
wait_probe() {
    local end=$((SECONDS + GUI_WAIT))
    until "$GUI_PROBE" "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$end" ] || fail "gui_probe $* did not hold within $GUI_WAIT s"
        sleep 0.05
    done
}

# The key lines of a flight file (no version line, comments or blank lines).
key_lines() { grep -v -e '^#' -e '^$' "$1" | tail -n +2; }

write_scene scene.rt4 64 48
start_app scene.rt4
wait_log '^status  64x 48$'

step "the two menu items, with their shortcuts"
grep -qxF "menu-item gravar Câmera/Gravar voo|Ctrl+Shift+R|toggle" "$BREVAN_TEST_LOG" || fail "no item to record"
grep -qxF "menu-item reproduzir Câmera/Reproduzir voo|Ctrl+Shift+P|toggle" "$BREVAN_TEST_LOG" || fail "no item to play"

step "recording: the start and every move of the keys"
"$GUI_PROBE" grab "$CANVAS" start.ppm
menu_item gravar
wait_log '^flight-record-start$'
wait_log '^toggle gravar 1 -1$'
moves=(w d Left Up a s)
probe_moves=(w d left up a s)
# When each move was sent and when the app had handled it (this shell's clock).
sent=()
handled=()
for ((i = 0; i < ${#moves[@]}; i++)); do
    sent[i]=$EPOCHREALTIME
    keys "${moves[$i]}"
    wait_log_count '^flight-key ' $((i + 1))
    handled[i]=$EPOCHREALTIME
done
keys shift+w # upper case moves nothing, so it is no key
"$GUI_PROBE" grab "$CANVAS" flown.ppm
"$GUI_PROBE" differ "$CANVAS" start.ppm || fail "the keys did not move the camera"

step "picked again: saved where the dialog says"
menu_item gravar
wait_log '^flight-record-stop 7$'
answer_dialog "Salva voo" "rec.voo"
wait_log '^flight-saved 7 .*/rec\.voo$'
[ "$(head -1 rec.voo)" = "BREVAN-FLIGHT 1" ] || fail "version line '$(head -1 rec.voo)'"
[ "$(key_lines rec.voo | wc -l)" = 7 ] || fail "$(key_lines rec.voo | wc -l) keys, expected 7"
[ "$(key_lines rec.voo | head -1)" = "0 0 0 10 0 0 0 0 1 0 60 1 100 64 48" ] ||
    fail "first key '$(key_lines rec.voo | head -1)'"
# Key i: the time the app logged for it and the camera the first i moves make (every digit).
for ((i = 1; i <= ${#moves[@]}; i++)); do
    t=$(grep "^flight-key $i " "$BREVAN_TEST_LOG" | cut -d' ' -f3)
    camera=$("$GUI_PROBE" camera 0 0 10 0 0 0 0 1 0 "${probe_moves[@]:0:i}")
    want="$t $camera 0 1 0 60 1 100 64 48"
    got=$(key_lines rec.voo | sed -n "$((i + 1))p")
    [ "$got" = "$want" ] || fail "key $i is '$got', expected '$want'"
done
# The times follow the presses: between two moves lies at least the time from the first one's
# handling to the second one's sending, and at most the time from the first one's sending to
# the second one's handling.
for ((i = 1; i < ${#moves[@]}; i++)); do
    a=$(key_lines rec.voo | sed -n "$((i + 1))p" | cut -d' ' -f1)
    b=$(key_lines rec.voo | sed -n "$((i + 2))p" | cut -d' ' -f1)
    awk -v a="$a" -v b="$b" -v lo="$(awk -v s="${sent[i]}" -v h="${handled[i - 1]}" 'BEGIN { print s - h }')" \
        -v hi="$(awk -v s="${sent[i - 1]}" -v h="${handled[i]}" 'BEGIN { print h - s }')" \
        'BEGIN { exit !(b > a && b - a >= lo - 0.001 && b - a <= hi + 0.001) }' ||
        fail "keys $i and $((i + 1)) are $a and $b s into the recording; the presses were $(awk -v s="${sent[i]}" -v h="${handled[i - 1]}" 'BEGIN { print s - h }') to $(awk -v s="${sent[i - 1]}" -v h="${handled[i]}" 'BEGIN { print h - s }') s apart"
done

step "played: the preview follows the flight at its real speed, then the view flown to is back"
menu_item reproduzir
answer_dialog "Abre voo" "rec.voo"
wait_log '^flight-play 7 '
wait_log '^flight-done '
read -r _ elapsed duration < <(grep '^flight-done ' "$BREVAN_TEST_LOG")
# The flight lasts as long as the recording's last key (its keys were sent as fast as the app
# handled them, so no fixed length), and it plays no faster than recorded.
last=$(key_lines rec.voo | tail -1 | cut -d' ' -f1)
awk -v e="$elapsed" -v d="$duration" -v l="$last" \
    'BEGIN { exit !(e >= d && d > 0 && d >= l - 0.002 && d <= l + 0.002) }' ||
    fail "a flight of $duration s ended after $elapsed s"
[ "$(log_count '^flight-step ')" -ge 2 ] || fail "the flight showed $(log_count '^flight-step ') steps"
wait_log '^flight-stopped end '
wait_probe unchanged "$CANVAS" flown.ppm

step "a long flight: the preview moves; a key stops it at once and moves nothing"
cat >long.voo <<'EOF'
BREVAN-FLIGHT 1
# seconds, then a pasted CAMERA line
0 CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48
20 CAMERA 8 0 6 0 0 0 0 1 0 60 1 100 64 48
40 CAMERA 0 6 8 0 0 0 0 1 0 40 1 100 64 48
EOF
shortcut ctrl+shift+p
answer_dialog "Abre voo" "long.voo"
wait_log '^flight-play 3 40\.0'
wait_probe differ "$CANVAS" flown.ppm # the flight's first view is not the one flown to
"$GUI_PROBE" grab "$CANVAS" playing.ppm
wait_probe differ "$CANVAS" playing.ppm # and it moves on
steps=$(log_count '^flight-step ')
ms=$(react_ms key:w "$CANVAS" equal flown.ppm 5)
within_ms "$ms" 3000 "a key stopping the flight"
wait_log '^flight-stopped key '
"$GUI_PROBE" unchanged "$CANVAS" flown.ppm || fail "the key moved the camera"

step "\"OpenGL\" stops it too"
menu_item reproduzir
answer_dialog "Abre voo" "long.voo"
wait_log_count '^flight-play 3 ' 2
wait_probe differ "$CANVAS" flown.ppm
ms=$(react_ms "click:$(tool_point 2)" "$CANVAS" equal flown.ppm 5)
within_ms "$ms" 3000 "\"OpenGL\" stopping the flight"
wait_log '^flight-stopped preview '
park_pointer
# No step of a stopped flight came after its stop.
awk '/^flight-stopped key/ { stopped = 1 } /^flight-play/ { stopped = 0 }
     /^flight-step/ && stopped { exit 1 }' "$BREVAN_TEST_LOG" ||
    fail "the flight went on after a key stopped it"

step "\"Ver > Parar\" stops it too; the menu item is no longer ticked"
menu_item reproduzir
answer_dialog "Abre voo" "long.voo"
wait_log_count '^flight-play 3 ' 3
wait_probe differ "$CANVAS" flown.ppm
menu_item parar
wait_log '^flight-stopped stop '
"$GUI_PROBE" unchanged "$CANVAS" flown.ppm || fail "\"Parar\" left the camera moved"
grep '^toggle reproduzir ' "$BREVAN_TEST_LOG" | tail -1 | grep -qx 'toggle reproduzir 0 -1' ||
    fail "the menu item still ticked: $(grep '^toggle reproduzir ' "$BREVAN_TEST_LOG" | tail -1)"

step "Esc stops it too, at once, and leaves the window open"
menu_item reproduzir
answer_dialog "Abre voo" "long.voo"
wait_log_count '^flight-play 3 ' 4
wait_probe differ "$CANVAS" flown.ppm
ms=$(react_ms key:Escape "$CANVAS" equal flown.ppm 5)
within_ms "$ms" 3000 "Esc stopping the flight"
wait_log_after '^flight-play ' '^flight-stopped (key|stop) '
"$GUI_PROBE" unchanged "$CANVAS" flown.ppm || fail "Esc left the camera moved"
alive || fail "Esc ended the program"
xwininfo -id "$WID" | grep -q IsViewable || fail "Esc closed the window"
menu_look reproduzir >/dev/null # the menu opened: its ticks as they are now
grep '^toggle reproduzir ' "$BREVAN_TEST_LOG" | tail -1 | grep -qx 'toggle reproduzir 0 -1' ||
    fail "the menu item still ticked after Esc"

step "a bad flight file: its line in a message, the view as it was"
printf 'BREVAN-FLIGHT 1\n0 0 0 10 0 0 0 0 1 0 60 1 100 64 48\n1 0 0 9 0 0 0 0 1 0 60 1 100 32 48\n' >bad.voo
menu_item reproduzir
answer_dialog "Abre voo" "bad.voo"
dismiss_alert
wait_log '/bad\.voo:3: o tamanho 32 x 48 difere do da primeira chave'
"$GUI_PROBE" unchanged "$CANVAS" flown.ppm || fail "a bad flight moved the camera"

step "a cancelled save asks first: Return saves after all, Escape drops the recording"
menu_item gravar
wait_log_count '^flight-record-start$' 2
keys Right
menu_item gravar
cancel_dialog "Salva voo"
wait_log '^flight-unsaved 2$'
box=$(wait_window '^Brevan$') || fail "no question about the unsaved flight"
xdotool key Return
wait_gone "$box" || fail "the question stayed open"
answer_dialog "Salva voo" "again.voo"
wait_log '^flight-saved 2 .*/again\.voo$'
[ "$(key_lines again.voo | wc -l)" = 2 ] || fail "again.voo holds $(key_lines again.voo | wc -l) keys"
shortcut ctrl+shift+r
wait_log_count '^flight-record-start$' 3
keys Left
shortcut ctrl+shift+r
cancel_dialog "Salva voo"
wait_log_count '^flight-unsaved 2$' 2
box=$(wait_window '^Brevan$') || fail "no question about the unsaved flight"
xdotool key Escape
wait_gone "$box" || fail "the question stayed open"
wait_log '^flight-discarded 2$'
park_pointer

step "saved into a pipe with a reader: saved once the reader has it, the pipe stays"
mkfifo read.voo
cat read.voo >from-pipe.voo &
reader=$!
shortcut ctrl+shift+r
wait_log_count '^flight-record-start$' 4
keys Right
shortcut ctrl+shift+r
answer_dialog "Salva voo" "read.voo"
wait "$reader" || fail "the reader failed"
wait_log '^flight-saved 2 .*/read\.voo$'
[ "$(key_lines from-pipe.voo | wc -l)" = 2 ] || fail "the reader got $(key_lines from-pipe.voo | wc -l) keys"
[ -p read.voo ] || fail "the pipe was replaced"

if [ "$(id -u)" = 0 ]; then
    step "saved into a full device of our own: said, and the recording offered again"
    mknod full.voo c 1 7
    shortcut ctrl+shift+r
    wait_log_count '^flight-record-start$' 5
    keys Right
    keys Up
    shortcut ctrl+shift+r
    answer_dialog "Salva voo" "full.voo"
    dismiss_alert
    wait_log '/full\.voo: disco cheio$'
    answer_dialog "Salva voo" "kept.voo"
    wait_log '^flight-saved 3 .*/kept\.voo$'
    [ "$(key_lines kept.voo | wc -l)" = 3 ] || fail "kept.voo holds $(key_lines kept.voo | wc -l) keys"
    [ "$(log_count '^flight-saved .*full\.voo')" = 0 ] || fail "the failed save was logged as saved"
    [ -c full.voo ] || fail "the device was replaced"
else
    echo "   skipped: the full device needs root (mknod), and never the machine's own /dev"
fi

close_app
echo "PASS"
