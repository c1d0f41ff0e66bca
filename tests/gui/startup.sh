# GUI test: start-up. The window and its title, the menu bar, the toolbar in order with its
# labels and tips (each tip naming the control's shortcut on a second line), an empty 500 x 500
# canvas in a window as wide as it plus the frame, "status"; no processor kept busy; Escape
# does not close the window; closing it ends the program with status 0.
source "$(dirname "$0")/lib.sh"

step "window and title"
start_app
[ "$(xdotool getwindowname "$WID")" = "Brevan - Ray Tracing" ] || fail "title: $(xdotool getwindowname "$WID")"

step "the menu bar: Arquivo, Ver, Câmera, Ajuda"
[ "$(grep '^menu [0-9]' "$BREVAN_TEST_LOG" | cut -d' ' -f7 | xargs)" = "Arquivo Ver Câmera Ajuda" ] ||
    fail "menus: $(grep '^menu [0-9]' "$BREVAN_TEST_LOG" | cut -d' ' -f7 | xargs)"

step "toolbar, left to right"
expected=(
    "@fileopen|Carrega uma imagem.|Atalho: Ctrl+O"
    "@filesave|Salva no formato TGA.|Atalho: Ctrl+S"
    "OpenGL|Modo Zbuffer|Atalho: Ctrl+G"
    "RayTrace|Linha a linha|Atalho: Ctrl+R"
    "Distribuido|Ray Trace Distribuido|Atalho: Ctrl+D"
    "Iluminação Global|Ray Trace com Iluminação Global|Atalho: Ctrl+I"
)
check_tools 0 "${expected[@]}"
[ "$(log_count '^widget 6 ')" = 0 ] || fail "a seventh control in the toolbar: $(grep '^widget 6 ' "$BREVAN_TEST_LOG" | tail -1)"

step "canvas 500 x 500, empty, in a window 510 wide; status"
[ "$CANVAS_W" = 500 ] && [ "$CANVAS_H" = 500 ] || fail "canvas ${CANVAS_W}x${CANVAS_H}"
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" = 510 ] || fail "the window is $WIDTH wide"
"$GUI_PROBE" blank "$CANVAS" || fail "the canvas is not empty at start"
[ "$(last_status)" = "status" ] || fail "status text '$(last_status)'"

step "idle without a scene: no processor kept busy"
idle_cpu "the window without a scene"

step "Escape does not close the window, on the canvas or after a toolbar click"
keys Escape
press_tool 4
press_tool 4
keys Escape
alive || fail "the program ended on Escape"
xdotool getwindowname "$WID" >/dev/null || fail "the window is gone"
[ "$(log_count '^command parar ')" = 0 ] || fail "Escape stopped something with nothing running"

step "closing the window ends the program with status 0"
close_app
echo "PASS"
