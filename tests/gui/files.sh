# GUI test: files as people name them. The save dialog writes through a symbolic link (the
# link stays a link, the file it names holds brevan-render's picture), into a pipe that a
# reader reads (byte for byte the same) and into a null device of the test's own (it stays a
# device); a pipe that nobody reads and a full device are refused with the reason. The open
# dialog refuses a pipe at once, with the reason in a message box and in the messages
# window, and the window answers. "Observar arquivo" says once that a pipe the scene names is
# not watched, and what goes through that pipe reloads nothing. (Devices are made with mknod,
# as root only: never the machine's own /dev.)
source "$(dirname "$0")/lib.sh"

# Waits until file $1 holds the same bytes as $2.
wait_same_file() {
    local end=$((SECONDS + GUI_WAIT))
    until cmp -s "$1" "$2"; do
        [ "$SECONDS" -lt "$end" ] || fail "$1 never became $2"
        sleep 0.05
    done
}

# Saves through the save dialog over a name that is there already (a pipe, a device: FLTK asks
# no question for those); the caller waits for what the save does.
save_over() {
    click_tool 1
    answer_dialog "Salva arquivo" "$1"
}

write_scene scene.rt4 64 48
render scene.rt4 expected.tga
start_app scene.rt4
wait_scene 64 48
press_tool 3
wait_trace 1

step "saved through a link: the link stays, the file it names holds the picture"
mkdir real
ln -s real/out.tga link.tga
save_image link.tga
wait_same_file real/out.tga expected.tga
[ -L link.tga ] && [ "$(readlink link.tga)" = real/out.tga ] || fail "the link was replaced"
[ "$(ls -A real)" = out.tga ] || fail "left beside the file: $(ls -A real)"

step "saved into a pipe with a reader: the reader gets the picture, the pipe stays"
mkfifo read.tga
cat read.tga >from-pipe.tga &
reader=$!
save_over read.tga
wait "$reader" || fail "the reader failed"
same_file from-pipe.tga expected.tga
[ -p read.tga ] || fail "the pipe was replaced"
wait_log '^written-in-place .*read\.tga$'

step "saved into a pipe nobody reads: refused at once, with the reason"
mkfifo nobody.tga
save_over nobody.tga
dismiss_alert
wait_log "^alert Não foi possível salvar o arquivo de imagem .*nobody\.tga: ninguém lê o pipe\.$"
[ -p nobody.tga ] || fail "the pipe was replaced"

if [ "$(id -u)" = 0 ]; then
    step "saved into a null device of our own: it stays a device"
    mknod null.tga c 1 3
    save_over null.tga
    wait_log '^written-in-place .*null\.tga$'
    [ -c null.tga ] || fail "the device was replaced"

    step "saved into a full device of our own: disk full, said in a message box"
    mknod full.tga c 1 7
    save_over full.tga
    dismiss_alert
    wait_log "^alert Não foi possível gravar .*full\.tga: disco cheio\.$"
    [ -c full.tga ] || fail "the device was replaced"
else
    echo "   skipped: the device cases need root (mknod), and never the machine's own /dev"
fi
[ "$(log_count '^alert')" = "$(log_count '^alert .*(ninguém lê|disco cheio)')" ] ||
    fail "unexpected messages: $(grep '^alert' "$BREVAN_TEST_LOG")"

step "a pipe in the open dialog: refused at once, the reason in the messages window"
mkfifo pipe.rt4
load_scene pipe.rt4
dismiss_alert
wait_log "^alert O arquivo de cena .*pipe\.rt4 não é um arquivo comum\.$"
wait_log "^messages-failure O arquivo de cena .*pipe\.rt4 não é um arquivo comum\.$"
wait_window '^Mensagens da cena$' >/dev/null || fail "the messages window did not open"
[ "$(last_status)" = " 64x 48" ] || fail "status '$(last_status)' after the refusal"

step "the window answers: a click on a toggle shows within 100 ms"
rect=$(tool_rect 4)
toggle=$(tool_point 4)
# shellcheck disable=SC2086
"$GUI_PROBE" grab "$WID" toggle0.ppm $rect
# shellcheck disable=SC2086
ms=$(react_ms "click:$toggle" "$WID" differ toggle0.ppm "$GUI_WAIT" $rect)
within_ms "$ms" 100 "the click to the check box drawn"
press_tool 4 # back off

step "a pipe the scene names, watched: said once, and what goes through it reloads nothing"
mkfifo floor.tga
sed -i 's/^MATERIAL 220 220 220 0 0 0 1 0 1 1 null$/MATERIAL 220 220 220 0 0 0 1 0 1 1 floor.tga/' scene.rt4
keys F5
wait_log_count '^reload ' 1
wait_log 'erro na leitura de .*floor\.tga: nao e um arquivo comum'
menu_item observar # "Arquivo > Observar arquivo"
wait_log '^watch 1$'
wait_log "^message-added Observar arquivo: .*floor\.tga não é observado: não é um arquivo comum\.$"
# Bytes through the pipe (opened for reading and writing: nobody waits).
exec 3<>floor.tga
printf 'not a picture' >&3
exec 3>&-
wait_log_count '^watch-look ' $(($(log_count '^watch-look ') + 5))
[ "$(log_count '^reload ')" = 1 ] || fail "what went through the pipe reloaded the scene"
step "a change of the scene file still reloads, and the pipe is not told of again"
sed -i 's/^MATERIAL 255 40 40 /MATERIAL 255 230 40 /' scene.rt4
wait_log_count '^reload ' 2
wait_log_count '^watch-look ' $(($(log_count '^watch-look ') + 5))
[ "$(log_count '^message-added .*floor\.tga')" = 1 ] || fail "the pipe was told of more than once"
menu_item observar
wait_log '^watch 0$'

alive || fail "the program ended"
close_app
echo "PASS"
