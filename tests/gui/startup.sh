# GUI test: start-up. The window and its title, the toolbar in order with its labels and tips,
# an empty 500 x 500 canvas, "status"; no processor kept busy; Escape does not close the
# window; closing it ends the program with status 0.
source "$(dirname "$0")/lib.sh"

step "window and title"
start_app
[ "$(xdotool getwindowname "$WID")" = "Brevan - Ray Tracing" ] || fail "title: $(xdotool getwindowname "$WID")"

step "toolbar, left to right"
expected=(
    "@fileopen|Carrega uma imagem."
    "@filesave|Salva no formato TGA."
    "OpenGL|Modo Zbuffer"
    "RayTrace|Linha a linha"
    "Distribuido|Ray Trace Distribuido"
    "Iluminação Global|Ray Trace com Iluminação Global"
)
check_tools 0 "${expected[@]}"

step "canvas 500 x 500, empty; status"
[ "$CANVAS_W" = 500 ] && [ "$CANVAS_H" = 500 ] || fail "canvas ${CANVAS_W}x${CANVAS_H}"
"$GUI_PROBE" blank "$CANVAS" || fail "the canvas is not empty at start"
[ "$(last_status)" = "status" ] || fail "status text '$(last_status)'"

step "idle without a scene: no processor kept busy"
before=$(cpu_seconds)
sleep 1
after=$(cpu_seconds)
awk -v a="$before" -v b="$after" 'BEGIN { exit !(b - a < 0.3) }' || fail "used $before -> $after s of processor in 1 s"

step "Escape does not close the window, on the canvas or after a toolbar click"
keys Escape
press_tool 4
press_tool 4
keys Escape
sleep 0.3
alive || fail "the program ended on Escape"
xdotool getwindowname "$WID" >/dev/null || fail "the window is gone"

step "closing the window ends the program with status 0"
close_app
echo "PASS"
