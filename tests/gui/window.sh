# GUI test: a window that fits the work, and files dropped on it. The showcase (500 x 400) opens
# 510 pixels wide, its picture plus the frame, the canvas in the middle; the 320 x 240 example
# as wide as the toolbar needs, no wider; the status line spans the window with the trace's
# progress at its right. Files dropped from a file manager, through the X drag-and-drop protocol
# (XDND, gui_probe acting as the file manager's drag source): a scene opens as if chosen in the
# open dialog (also one whose name has blanks, and over the toolbar as over the canvas); a
# flight plays; a scene and a flight together open and play; a flight without a scene, and a
# file of another kind, are refused with a message saying why.
#
# Why XDND with the probe as the drag source, and not FLTK's paste event made up inside the app:
# a drop from a file manager reaches the app only through that protocol, so the test goes the
# whole of FLTK's real drag-and-drop path, as a person's drop does: the window found XdndAware
# under the pointer, FLTK's drag events and the window's answer that it takes the drop, the
# text/uri-list asked for and converted through the X selection, the paste that FLTK then makes
# of it, and the finish that tells the file manager the drop was taken. A synthesized paste
# event would skip all of that and could pass while no real drop ever arrived.
source "$(dirname "$0")/lib.sh"

cp "$SCENES"/showcase.rt4 "$SCENES"/simple.rt4 "$SCENES"/*.tga .

window_width() { xwininfo -id "$WID" | awk '/Width:/ { print $2 }'; }

# Screen coordinates "X Y" of the middle of the canvas (from xwininfo: xdotool adds a child
# window's offset twice), and of toolbar widget $1.
canvas_point() {
    xwininfo -id "$CANVAS" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print x + int(w / 2), y + int(h / 2) }'
}
tool_xy() { tool_point "$1" | tr , ' '; }

# The file: URI of a file in the test's folder, blanks written %20.
uri() { echo "file://$TMP/$1" | sed 's/ /%20/g'; }

# Drops the URIs at screen point ($1, $2); fails unless the window took the drop.
drop() {
    local x=$1 y=$2 out
    shift 2
    out=$("$GUI_PROBE" drop "$x" "$y" "$@") || fail "the drop was not taken: $out"
}

step "the showcase: 510 pixels wide, its 500 plus the frame, the canvas in the middle"
start_app showcase.rt4
wait_scene 500 400
W=$(window_width)
echo "   window $W wide"
[ "$W" -ge 508 ] && [ "$W" -le 512 ] || fail "the showcase's window is $W pixels wide"
read -r _ cx _ cw _ < <(grep '^canvas ' "$BREVAN_TEST_LOG" | tail -1)
[ $((2 * cx + cw)) = "$W" ] || fail "the canvas at x=$cx, $cw wide, is not in the middle of $W"

step "the status line spans the window, the progress at its right"
press_tool 5 # "Iluminação Global": a slow trace
start_trace
wait_log '^progress [0-9]'
read -r _ sx _ sw _ _ < <(grep '^status-line ' "$BREVAN_TEST_LOG" | tail -1)
read -r _ lx _ lw _ < <(grep '^status-label ' "$BREVAN_TEST_LOG" | tail -1)
read -r _ bx _ bw _ < <(grep '^progress-bar ' "$BREVAN_TEST_LOG" | tail -1)
[ "$sx" -le 6 ] && [ $((sx + sw)) -ge $((W - 6)) ] || fail "the status line is $sx..$((sx + sw)) of $W"
[ $((bx + bw)) -ge $((sx + sw - 4)) ] || fail "the progress ends at $((bx + bw)), the line at $((sx + sw))"
[ $((lx + lw)) -lt "$bx" ] && [ "$lx" -ge "$sx" ] || fail "the label ($lx, $lw) meets the progress at $bx"
keys Escape
wait_log '^trace-stopped '
press_tool 5
close_app

step "the 320 x 240 example: as wide as the toolbar needs"
start_app simple.rt4
wait_scene 320 240
W=$(window_width)
read -r _ _ x _ w _ < <(grep '^widget 5 ' "$BREVAN_TEST_LOG" | tail -1)
echo "   window $W wide, the toolbar needs $((x + w + 4))"
[ "$W" = $((x + w + 4)) ] || fail "the window is $W wide, the toolbar needs $((x + w + 4))"
[ "$W" -lt 510 ] || fail "the window is $W wide, as wide as the showcase's"
read -r _ cx _ cw _ < <(grep '^canvas ' "$BREVAN_TEST_LOG" | tail -1)
[ $((2 * cx + cw)) = "$W" ] || fail "the canvas is not in the middle"

step "a scene dropped on the canvas opens as if chosen in the open dialog"
mkdir "my scenes"
write_scene "my scenes/dropped scene.rt4" 64 48
render "my scenes/dropped scene.rt4" dropped.tga
drop $(canvas_point) "$(uri "my scenes/dropped scene.rt4")"
wait_scene 64 48
wait_log "^drop-open $TMP/my scenes/dropped scene\\.rt4\$"
"$GUI_PROBE" preview "$CANVAS" dropped.tga 40 80 160 || fail "the preview does not show the dropped scene"
# The open dialog starts in its folder, as after a scene chosen there.
menu_item abrir
wait_log "^open-folder $(realpath "$TMP/my scenes")\$"
cancel_dialog "Abertura de arquivo"

step "a flight dropped on the toolbar plays"
cat >"turn.voo" <<'VOO'
BREVAN-FLIGHT 1
0 CAMERA 0 0 10 0 0 0 0 1 0 60 1 100 64 48
0.5 CAMERA 4 0 9 0 0 0 0 1 0 60 1 100 64 48
VOO
drop $(tool_xy 3) "$(uri turn.voo)"
wait_log '^flight-play 2 0\.5'
wait_log '^flight-done '

step "a scene and a flight dropped together: the scene opens, then the flight plays"
write_scene other.rt4 80 60
flights=$(log_count '^flight-play ')
drop $(canvas_point) "$(uri turn.voo)" "$(uri other.rt4)"
wait_scene 80 60
wait_log_count '^flight-play ' $((flights + 1))
wait_log_after '^drop-open .*/other\.rt4$' '^flight-play '

step "a file of another kind: refused, saying why"
echo "notes" >notes.txt
drop $(canvas_point) "$(uri notes.txt)"
dismiss_alert
wait_log "^alert O arquivo $TMP/notes\\.txt não é uma cena \\(\\.rt4\\) nem um voo \\(\\.voo\\)\\.\$"
[ "$(last_status)" = " 80x 60" ] || fail "status '$(last_status)' after a refused drop"
close_app

step "a flight dropped without a scene: refused, saying why"
start_app
drop $(canvas_point) "$(uri turn.voo)"
dismiss_alert
wait_log "^alert Abra uma cena antes de reproduzir o voo $TMP/turn\\.voo\\.\$"
close_app
echo "PASS"
