# GUI test: the pixel inspector and saving as PNG. "Ver > Inspecionar pixel" (Ctrl+Shift+I)
# opens the inspector's window before any click: it says what a click shows, and to trace
# first while the canvas shows the preview. After a trace a click names what the
# pixel's primary ray met (the object of a pixel known from the scene, with its file line,
# material, distance and normal; the background beside it) and the bytes the saved picture
# has there; in the preview a click inspects nothing. Inspecting draws no random numbers: the
# next distributed trace is byte for byte the one of a run without inspecting. The save
# dialog writes PNG for a .png name, the very file brevan-render writes.
source "$(dirname "$0")/lib.sh"

inspected() { grep "^inspect $1 $2 " "$BREVAN_TEST_LOG" | tail -1; }

write_scene scene.rt4 64 48
render scene.rt4 plain.png
render scene.rt4 distributed.tga --distributed

step "Ver > Inspecionar pixel in the preview: the inspector's window says to trace first"
start_app scene.rt4
wait_scene 64 48
grep -qxF 'menu-item inspecionar Ver/Inspecionar pixel|Ctrl+Shift+I|command' "$BREVAN_TEST_LOG" ||
    fail "no menu item for the inspector: $(grep '^menu-item ' "$BREVAN_TEST_LOG")"
menu_item inspecionar
wait_log '^inspector-hint 0$'
panel=$(wait_window '^Inspetor de pixel$') || fail "the inspector's window did not open"
"$GUI_PROBE" close "$panel"
wait_gone "$panel" || fail "the inspector's window stayed open"
[ "$(log_count '^inspect ')" = 0 ] || fail "a pixel was inspected"

step "a plain trace saved as PNG: brevan-render's file"
press_tool 3
wait_trace 1
save_image traced.png
[ -f traced.png ] || fail "nothing saved"
same_file traced.png plain.png
save_image traced.tga

step "after the trace, Ctrl+Shift+I: the window says to click a pixel, and the click fills it"
keys ctrl+shift+i
wait_log '^command inspecionar key$'
wait_log '^inspector-hint 1$'
wait_window '^Inspetor de pixel$' >/dev/null || fail "the inspector's window did not open"
park_pointer

step "a click on the sphere in the middle"
click_pixel 32 24
wait_log '^inspect 32 24 '
wait_window '^Inspetor de pixel$' >/dev/null || fail "the inspector did not open"
read -r _ _ _ r g b kind index _ line _ material _ distance _ nx ny nz _ lights <<<"$(inspected 32 24)"
[ "$r $g $b" = "$("$GUI_PROBE" pixel traced.tga 32 24)" ] || fail "bytes $r $g $b, the picture has $("$GUI_PROBE" pixel traced.tga 32 24)"
# SPHERE 0 2 -1 0 0 on line 10: the ray along -z from (0, 0, 10) meets it at (0, 0, sqrt 3).
[ "$kind $index $line $material" = "esfera 0 10 0" ] || fail "object: $(inspected 32 24)"
awk -v d="$distance" -v x="$nx" -v y="$ny" -v z="$nz" 'function abs(v) { return v < 0 ? -v : v }
    BEGIN { exit !(abs(d - (10 - sqrt(3))) < 1e-9 && abs(x - 0.5) < 1e-9 && abs(y) < 1e-9 &&
                   abs(z - sqrt(3) / 2) < 1e-9) }' || fail "distance or normal: $(inspected 32 24)"
[ "$lights" = "lit lit" ] || fail "lights: $lights"

step "the box and the background"
click_pixel 18 23
wait_log '^inspect 18 23 '
read -r _ _ _ r g b kind index _ line _ material _ <<<"$(inspected 18 23)"
[ "$kind $index $line $material" = "caixa 4 14 2" ] || fail "object: $(inspected 18 23)"
[ "$r $g $b" = "$("$GUI_PROBE" pixel traced.tga 18 23)" ] || fail "bytes at 18 23"
click_pixel 0 47
wait_log '^inspect 0 47 '
[ "$(inspected 0 47)" = "inspect 0 47 $("$GUI_PROBE" pixel traced.tga 0 47) none" ] ||
    fail "background: $(inspected 0 47)"

step "in the preview a click inspects nothing"
press_tool 2
n=$(log_count '^inspect ')
click_pixel 32 24
app_sync
[ "$(log_count '^inspect ')" = "$n" ] || fail "inspected the preview"

step "a distributed trace after inspecting: the same bytes as without"
press_tool 4 # Distribuido
press_tool 3
wait_trace 2
save_image first_distributed.tga
same_file first_distributed.tga distributed.tga
for xy in "32 24" "18 23" "5 5" "60 40" "40 10"; do
    click_pixel $xy
done
wait_log_count '^inspect ' $((n + 5))
press_tool 3
wait_trace 3
save_image inspected.tga
close_app

start_app scene.rt4
wait_scene 64 48
press_tool 3
wait_trace 1
press_tool 4
press_tool 3
wait_trace 2
press_tool 3
wait_trace 3
save_image not_inspected.tga
same_file inspected.tga not_inspected.tga
cmp -s inspected.tga distributed.tga && fail "the second distributed trace repeats the first"
close_app
echo "PASS"
