# GUI test: flights. "Gravar voo" records every move of the keys as a key at the time since
# the recording began (the first key the camera at the start) and saves the flight where the
# save dialog says; a cancelled dialog asks before the recording is dropped. "Reproduzir voo"
# plays a flight in the preview at its real speed: the preview follows it, and afterwards
# shows the view flown to before; any key or "OpenGL" stops it at once (the key moves
# nothing); a bad file is refused with its line and the view stays.
source "$(dirname "$0")/lib.sh"

# Runs a gui_probe check until it holds, for at most $1 seconds.
wait_probe() {
    local seconds=$1 i
    shift
    for ((i = 0; i < seconds * 20; i++)); do
        "$GUI_PROBE" "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "gui_probe $* did not hold within $seconds s"
}

# The key lines of a flight file (no version line, comments or blank lines).
key_lines() { grep -v -e '^#' -e '^$' "$1" | tail -n +2; }

write_scene scene.rt4 64 48
start_app scene.rt4
wait_log '^status  64x 48$' 5

step "the two buttons after the tools"
check_tools 10 \
    "Gravar voo|Grava cada movimento da câmera pelas teclas; clique de novo para parar e salvar o voo." \
    "Reproduzir voo|Abre um voo e o reproduz na prévia OpenGL; qualquer tecla ou \"OpenGL\" interrompe."

step "recording: the start and every move of the keys"
"$GUI_PROBE" grab "$CANVAS" start.ppm
press_tool 10
wait_log '^flight-record-start$' 5
moves=(w d Left Up a s)
probe_moves=(w d left up a s)
for ((i = 0; i < ${#moves[@]}; i++)); do
    keys "${moves[$i]}"
    wait_log_count '^flight-key ' $((i + 1)) 5
done
keys shift+w # upper case moves nothing, so it is no key
"$GUI_PROBE" grab "$CANVAS" flown.ppm
"$GUI_PROBE" differ "$CANVAS" start.ppm || fail "the keys did not move the camera"

step "pressed again: saved where the dialog says"
click_tool 10
wait_log '^flight-record-stop 7$' 5
answer_dialog "Salva voo" "rec.voo"
wait_log '^flight-saved 7 .*/rec\.voo$' 5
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
# The times grow, each move at least the pause between two typed keys after the one before.
key_lines rec.voo | awk 'NR > 1 && !($1 > prev + 0.1) { exit 1 } { prev = $1 }' ||
    fail "key times do not grow with the presses: $(key_lines rec.voo | cut -d' ' -f1 | xargs)"

step "played: the preview follows the flight at its real speed, then the view flown to is back"
press_tool 11
answer_dialog "Abre voo" "rec.voo"
wait_log '^flight-play 7 ' 5
wait_log '^flight-done ' 30
read -r _ elapsed duration < <(grep '^flight-done ' "$BREVAN_TEST_LOG")
awk -v e="$elapsed" -v d="$duration" 'BEGIN { exit !(e >= d && d > 0.6) }' ||
    fail "a flight of $duration s ended after $elapsed s"
[ "$(log_count '^flight-step ')" -ge 2 ] || fail "the flight showed $(log_count '^flight-step ') steps"
wait_log '^flight-stopped end ' 2
wait_probe 5 unchanged "$CANVAS" flown.ppm

step "a long flight: the preview moves; a key stops it at once and moves nothing"
cat >long.voo <<'EOF'
BREVAN-FLIGHT 1
# seconds, then a pasted CAMERA line
0 CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48
20 CAMERA 8 0 6 0 0 0 0 1 0 60 1 100 64 48
40 CAMERA 0 6 8 0 0 0 0 1 0 40 1 100 64 48
EOF
press_tool 11
answer_dialog "Abre voo" "long.voo"
wait_log '^flight-play 3 40\.0' 5
wait_probe 5 differ "$CANVAS" flown.ppm # the flight's first view is not the one flown to
"$GUI_PROBE" grab "$CANVAS" playing.ppm
wait_probe 10 differ "$CANVAS" playing.ppm # and it moves on
steps=$(log_count '^flight-step ')
ms=$(react_ms key:w "$CANVAS" equal flown.ppm 5)
within_ms "$ms" 3000 "a key stopping the flight"
wait_log '^flight-stopped key ' 2
"$GUI_PROBE" unchanged "$CANVAS" flown.ppm || fail "the key moved the camera"

step "\"OpenGL\" stops it too"
press_tool 11
answer_dialog "Abre voo" "long.voo"
wait_log_count '^flight-play 3 ' 2 5
wait_probe 5 differ "$CANVAS" flown.ppm
ms=$(react_ms "click:$(tool_point 2)" "$CANVAS" equal flown.ppm 5)
within_ms "$ms" 3000 "\"OpenGL\" stopping the flight"
wait_log '^flight-stopped preview ' 2
park_pointer
# No step of a stopped flight came after its stop.
awk '/^flight-stopped key/ { stopped = 1 } /^flight-play/ { stopped = 0 }
     /^flight-step/ && stopped { exit 1 }' "$BREVAN_TEST_LOG" ||
    fail "the flight went on after a key stopped it"

step "a bad flight file: its line in a message, the view as it was"
printf 'BREVAN-FLIGHT 1\n0 0 0 10 0 0 0 0 1 0 60 1 100 64 48\n1 0 0 9 0 0 0 0 1 0 60 1 100 32 48\n' >bad.voo
press_tool 11
answer_dialog "Abre voo" "bad.voo"
dismiss_alert
wait_log '/bad\.voo:3: o tamanho 32 x 48 difere do da primeira chave' 2
"$GUI_PROBE" unchanged "$CANVAS" flown.ppm || fail "a bad flight moved the camera"

step "a cancelled save asks first: Return saves after all, Escape drops the recording"
press_tool 10
wait_log_count '^flight-record-start$' 2 5
keys Right
click_tool 10
cancel_dialog "Salva voo"
wait_log '^flight-unsaved 2$' 5
box=$(wait_window '^Brevan$' 10) || fail "no question about the unsaved flight"
xdotool key Return
wait_gone "$box" 10 || fail "the question stayed open"
answer_dialog "Salva voo" "again.voo"
wait_log '^flight-saved 2 .*/again\.voo$' 5
[ "$(key_lines again.voo | wc -l)" = 2 ] || fail "again.voo holds $(key_lines again.voo | wc -l) keys"
press_tool 10
wait_log_count '^flight-record-start$' 3 5
keys Left
click_tool 10
cancel_dialog "Salva voo"
wait_log_count '^flight-unsaved 2$' 2 5
box=$(wait_window '^Brevan$' 10) || fail "no question about the unsaved flight"
xdotool key Escape
wait_gone "$box" 10 || fail "the question stayed open"
wait_log '^flight-discarded 2$' 5
park_pointer

close_app
echo "PASS"
