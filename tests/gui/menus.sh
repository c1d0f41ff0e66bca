# GUI test: the menus. Every command is in a menu with its shortcut, no two share one and none
# is a navigation key; every toolbar control's tooltip names its shortcut. The menu items do
# what the buttons they replaced did (open, save, reload, watch, copy the camera, messages;
# the flights in flight.sh, fit to window in bigpicture.sh); the shortcuts too: Ctrl+O opens the
# open dialog, Ctrl+S the save dialog, Esc stops a trace and the canvas shows the preview again,
# Ctrl+Q closes the program with status 0. A toggle ticked in the menu shows ticked in the
# toolbar and the next trace follows it, and one clicked in the toolbar shows ticked in the
# menu. Each item's shortcut stands clear of its label on screen. "Teclas e controles" lists
# every menu item with its shortcut and the navigation keys; "Sobre o Brevan" the version and
# the libraries.
source "$(dirname "$0")/lib.sh"

write_scene scene.rt4 64 48
render scene.rt4 plain.tga
render scene.rt4 distributed.tga --distributed
start_app scene.rt4
wait_scene 64 48
grab_preview preview.ppm

step "every command in a menu with a shortcut of its own, none a navigation key"
grep '^menu-item ' "$BREVAN_TEST_LOG" >items.txt
[ "$(wc -l <items.txt)" -ge 17 ] || fail "only $(wc -l <items.txt) menu items"
keys_of_items=$(cut -d'|' -f2 items.txt | grep -v '^$')
[ "$(echo "$keys_of_items" | sort | uniq -d)" = "" ] || fail "shortcuts shared: $(echo "$keys_of_items" | sort | uniq -d | xargs)"
for key in W S A D Left Right Up Down; do
    echo "$keys_of_items" | grep -qx "$key" && fail "a menu item takes the navigation key $key"
done
[ "$(grep -c '||' items.txt)" = 1 ] && grep -q '^menu-item sobre .*||command$' items.txt ||
    fail "items without a shortcut: $(grep '||' items.txt)"
for want in "abrir Arquivo/Abrir cena…|Ctrl+O" "salvar Arquivo/Salvar imagem…|Ctrl+S" \
    "recarregar Arquivo/Recarregar|F5" "sair Arquivo/Sair|Ctrl+Q" "parar Ver/Parar|Escape" \
    "copiar Câmera/Copiar câmera|Ctrl+C" "opengl Ver/OpenGL|Ctrl+G" "raytrace Ver/RayTrace|Ctrl+R"; do
    grep -qF "menu-item $want|" items.txt || fail "no menu item '$want'"
done

step "in every menu, each item's shortcut stands clear of its label (20 pixels at least)"
for first in abrir opengl copiar teclas; do
    menu_look "$first"
done >looks.txt
[ "$(wc -l <looks.txt)" = "$(wc -l <items.txt)" ] || fail "menus read: $(cat looks.txt)"
while read -r name _ gap; do
    grep -q "^menu-item $name .*||" items.txt && continue # no shortcut
    [ "$gap" -ge 20 ] || fail "'$name' has $gap pixels between its label and its shortcut"
done <looks.txt
echo "   narrowest gap: $(grep -v '^sobre ' looks.txt | sort -k3 -n | head -1)"

step "each toolbar control's tooltip names the shortcut of its menu item"
for pair in "0 abrir" "1 salvar" "2 opengl" "3 raytrace" "4 distribuido" "5 iluminacao"; do
    read -r index name <<<"$pair"
    key=$(grep "^menu-item $name " items.txt | cut -d'|' -f2)
    grep "^widget $index " "$BREVAN_TEST_LOG" | tail -1 | grep -q "|Atalho: $key\$" ||
        fail "widget $index's tip does not name $key: $(grep "^widget $index " "$BREVAN_TEST_LOG" | tail -1)"
done

step "Alt and a menu's letter open the menu, and move no camera (Alt+A is not a)"
"$GUI_PROBE" grab "$CANVAS" before_alt.ppm
xdotool windowfocus --sync "$WID"
xdotool key alt+a
wait_popup >/dev/null
xdotool key Escape
app_sync
"$GUI_PROBE" unchanged "$CANVAS" before_alt.ppm || fail "Alt+A moved the camera"

step "a toggle ticked in the menu shows ticked in the toolbar; the trace follows it"
rect=$(tool_rect 4)
# shellcheck disable=SC2086
"$GUI_PROBE" grab "$WID" box_off.ppm $rect
menu_item distribuido
wait_log '^toggle distribuido 1 1$'
# shellcheck disable=SC2086
"$GUI_PROBE" differ "$WID" box_off.ppm $rect || fail "the toolbar's box did not show the tick"
menu_item raytrace
wait_trace 1
save_image distributed_gui.tga
same_file distributed_gui.tga distributed.tga

step "a toggle clicked in the toolbar shows in the menu"
press_tool 4
wait_log_after '^toggle distribuido 1 1$' '^toggle distribuido 0 0$'
# shellcheck disable=SC2086
"$GUI_PROBE" unchanged "$WID" box_off.ppm $rect || fail "the toolbar's box did not clear"
keys ctrl+r
wait_trace 2
save_image plain_gui.tga
same_file plain_gui.tga plain.tga

step "Esc stops a trace, and the canvas shows the preview again"
keys ctrl+d ctrl+i
wait_log '^toggle iluminacao 1 1$'
start_trace_key() {
    local n
    n=$(log_count '^row ')
    keys ctrl+r
    wait_log_count '^row ' $((n + 1))
}
start_trace_key
ms=$(react_ms key:Escape "$CANVAS" equal preview.ppm "$GUI_WAIT")
echo "   Esc to the preview on screen: $ms ms"
wait_log '^command parar key$'
wait_log '^trace-stopped '
[ "$(log_count '^trace-done')" = 2 ] || fail "the trace went on after Esc"
keys ctrl+d ctrl+i
wait_log_after '^toggle iluminacao 1 1$' '^toggle iluminacao 0 0$'

step "the menu items do what the buttons did: open, save, reload, watch, copy, messages"
menu_item abrir
cancel_dialog "Abertura de arquivo"
write_scene other.rt4 80 60
menu_item abrir
answer_dialog "Abertura de arquivo" other.rt4
wait_scene 80 60
menu_item salvar
answer_dialog "Salva arquivo" untraced.tga
wait_log '^saved-partial 0 0 60$'
[ -e untraced.tga ] || fail "nothing saved"
menu_item recarregar
wait_log '^reload .*other\.rt4$'
menu_item observar
wait_log '^watch 1$'
menu_item observar
wait_log '^watch 0$'
menu_item copiar
wait_log '^camera-line CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 80 60$'
menu_item mensagens
messages=$(wait_window '^Mensagens da cena$') || fail "no messages window"
"$GUI_PROBE" close "$messages"
wait_gone "$messages"

step "the shortcuts Ctrl+O and Ctrl+S open their dialogs"
shortcut ctrl+o
cancel_dialog "Abertura de arquivo"
shortcut ctrl+s
cancel_dialog "Salva arquivo"
[ "$(log_count '^command abrir key$')" = 1 ] && [ "$(log_count '^command salvar key$')" = 1 ] ||
    fail "the shortcuts were not taken once each"

step "Teclas e controles (F1): every menu item with its shortcut, and the keys"
keys F1
wait_log '^help-window shown$'
help=$(wait_window '^Teclas e controles$') || fail "no help window"
while IFS='|' read -r head key _; do
    label=${head#menu-item * }
    label=${label#*/}
    if [ -n "$key" ]; then want="help   $label ($key): "; else want="help   $label: "; fi
    awk -v w="$want" 'index($0, w) == 1 { found = 1 } END { exit !found }' "$BREVAN_TEST_LOG" ||
        fail "the help has no line starting '$want'"
done <items.txt
grep -q '^help   w, s: anda 2 unidades' "$BREVAN_TEST_LOG" || fail "the help lacks the navigation keys"
"$GUI_PROBE" close "$help"
wait_gone "$help"

step "Sobre o Brevan: the version and the libraries"
menu_item sobre
version=$("$BREVAN_RENDER" --version | sed 's/^brevan-render //')
wait_log "^about Brevan $version\$"
for library in FLTK libpng zlib nettle OpenGL GLU; do
    grep -qE "^about   $library: [0-9]" "$BREVAN_TEST_LOG" || fail "no version of $library: $(grep '^about' "$BREVAN_TEST_LOG")"
done
grep -qE '^about   OpenGL, renderizador: .+' "$BREVAN_TEST_LOG" || fail "no OpenGL renderer"
about=$(wait_window '^Sobre o Brevan$') || fail "no about window"

step "Ctrl+Q ends the program with status 0, with the tool windows open"
shortcut ctrl+q
end=$((SECONDS + GUI_WAIT))
while alive && [ "$SECONDS" -lt "$end" ]; do sleep 0.05; done
alive && fail "the program did not end on Ctrl+Q"
rc=0
wait "$APP_PID" || rc=$?
APP_PID=""
[ "$rc" = 0 ] || fail "the program ended with status $rc"
wait_log '^command sair key$'
echo "PASS"
