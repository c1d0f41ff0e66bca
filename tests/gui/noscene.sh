# GUI test: no current scene. Before any load, and after a scene file that cannot be opened
# (given on the command line: a message naming it; a FIFO is not read, so it cannot block the
# window), "RayTrace", "OpenGL", save and the keys
# leave the program running with an empty canvas, no trace and no dialog; a later load works.
# The menu items that need a scene ("Salvar imagem", "Recarregar", "Observar arquivo", "Copiar
# câmera", "Gravar voo", "Reproduzir voo") show greyed before any load, and neither they nor
# their shortcuts do anything; after a file named at the start could not be read, "Recarregar"
# and "Observar arquivo" can read it again (F5 loads it once it is there); once a scene is
# loaded every one of them acts.
source "$(dirname "$0")/lib.sh"

SCENE_ITEMS="salvar recarregar observar copiar gravar reproduzir"

# The look of the "Arquivo" and "Câmera" menus ("NAME INK GAP" lines, lib.sh's menu_look).
menu_looks() {
    { menu_look abrir; menu_look copiar; } >looks.txt
}

# Fails unless each item named shows as $1 ("greyed" or "active") in the last menu_looks: its
# shortcut drawn light, or as dark as that of "Abrir cena…", which can always act. The app's log
# says the same.
items_look() {
    local want=$1 name ref ink
    shift
    ref=$(awk '$1 == "abrir" { print $2 }' looks.txt)
    for name in "$@"; do
        ink=$(awk -v n="$name" '$1 == n { print $2 }' looks.txt)
        [ -n "$ink" ] || fail "no item '$name' in the menus: $(cat looks.txt)"
        if [ "$want" = greyed ]; then
            [ "$ink" -ge $((ref + 48)) ] || fail "'$name' is not greyed (ink $ink, 'abrir' $ref)"
            grep '^active '"$name"' ' "$BREVAN_TEST_LOG" | tail -1 | grep -qx "active $name 0" ||
                fail "'$name' not logged as greyed"
        else
            [ "$ink" -le $((ref + 16)) ] || fail "'$name' looks greyed (ink $ink, 'abrir' $ref)"
            # (An item that can always act is never logged.)
            [ "$(log_count "^active $name ")" = 0 ] ||
                grep '^active '"$name"' ' "$BREVAN_TEST_LOG" | tail -1 |
                grep -qx "active $name 1" || fail "'$name' not logged as able to act"
        fi
    done
}

# What each item's command leaves in the app's log when it acts ("salvar" opens its dialog).
acted_pattern() {
    case $1 in
    recarregar) echo '^reload ' ;;
    observar) echo '^watch ' ;;
    copiar) echo '^camera-line ' ;;
    gravar) echo '^flight-record-start' ;;
    reproduzir) echo '^flight-play ' ;;
    *) echo '^command '"$1"' ' ;;
    esac
}

# The shortcut of command $1 as xdotool names it ("Ctrl+Shift+R" is ctrl+shift+r).
item_key() {
    grep "^menu-item $1 " "$BREVAN_TEST_LOG" | head -1 | cut -d'|' -f2 |
        awk -F+ '{ for (i = 1; i < NF; i++) printf "%s+", tolower($i)
                   k = $NF; if (length(k) == 1) k = tolower(k); print k }'
}

# The greyed items picked from their menus, then their shortcuts typed: none of them acts.
items_do_nothing() {
    local name before=() i=0
    for name in "$@"; do
        before[i++]=$(log_count "$(acted_pattern "$name")")
    done
    for name in "$@"; do
        menu_item "$name" inactive
    done
    for name in "$@"; do
        keys "$(item_key "$name")"
    done
    i=0
    for name in "$@"; do
        [ "$(log_count "^command $name ")" = 0 ] || fail "'$name' acted without a scene"
        [ "$(log_count "$(acted_pattern "$name")")" = "${before[i++]}" ] ||
            fail "'$name' did something: $(grep -E "$(acted_pattern "$name")" "$BREVAN_TEST_LOG")"
    done
    for dialog in 'Salva arquivo' 'Salva voo' 'Abre voo'; do
        no_window "^$dialog\$" || fail "the dialog '$dialog' opened without a scene"
    done
}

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

step "before any load: the items that need a scene are greyed, and do nothing, nor do their keys"
menu_looks
items_look greyed $SCENE_ITEMS
items_look active abrir sair
# shellcheck disable=SC2086
items_do_nothing $SCENE_ITEMS
grep '^toggle observar ' "$BREVAN_TEST_LOG" | tail -1 | grep -qx 'toggle observar 0 -1' ||
    fail "the watch is ticked with nothing to watch"
close_app

step "a scene file that cannot be opened: message naming it"
start_app missing.rt4
dismiss_alert
wait_log "^alert Não foi possível abrir o arquivo de cena missing\.rt4: arquivo não encontrado\.$"
nothing_happens 1

step "the file named at the start can be read again: F5 loads it once it is there"
menu_looks
items_look greyed salvar copiar gravar reproduzir
items_look active recarregar observar
# shellcheck disable=SC2086
items_do_nothing salvar copiar gravar reproduzir
write_scene missing.rt4 64 48
keys F5
wait_log '^command recarregar key$'
wait_scene 64 48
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

step "with a scene the items are no longer greyed, and each acts"
menu_looks
# shellcheck disable=SC2086
items_look active $SCENE_ITEMS
menu_item salvar
answer_dialog "Salva arquivo" saved.tga
end=$((SECONDS + GUI_WAIT))
until [ -e saved.tga ]; do
    [ "$SECONDS" -lt "$end" ] || fail "nothing saved"
    sleep 0.05
done
same_file saved.tga scene.tga
menu_item recarregar
wait_log '^reload .*/scene\.rt4$'
wait_scene 64 48
menu_item observar
wait_log '^watch 1$'
menu_item observar
wait_log '^watch 0$'
menu_item copiar
wait_log '^camera-line CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48$'
press_tool 2 # the keys fly the camera in the preview
menu_item gravar
wait_log '^flight-record-start$'
keys w
menu_item gravar
answer_dialog "Salva voo" flown.voo
wait_log '^flight-saved 2 .*/flown\.voo$'
menu_item reproduzir
answer_dialog "Abre voo" flown.voo
wait_log '^flight-play 2 '
wait_log '^flight-done '
close_app

step "more than one argument: usage, status 2, no window"
rc=0
"$BREVAN" a.rt4 b.rt4 >usage.out 2>&1 || rc=$?
[ "$rc" = 2 ] && grep -q '^uso: brevan' usage.out || fail "status $rc: $(cat usage.out)"
echo "PASS"
