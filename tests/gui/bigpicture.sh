# GUI test: a picture larger than the screen (1600 x 1200 on a 1024 x 768 screen). The window
# fits the screen with its status line; the canvas shows the picture at full size with scroll
# bars, and dragging them to the ends shows the far corner of the traced picture (the preview
# and the growing rows too); the pixel inspector names the pixel under the pointer after a
# scroll; "Ajustar à janela" (the toggle in the status line, the menu item "Ver > Ajustar à
# janela" and its key z) shows the whole picture scaled down, where the inspector still names
# the pixel shown; for a picture that fits, the menu item is greyed and z does nothing.
source "$(dirname "$0")/lib.sh"

IW=1600
IH=1200
write_scene big.rt4 $IW $IH
render big.rt4 expected.tga

# The view's state from the app's last "view" line: OVERFLOW FIT SX SY CW CH SCALE OX OY.
read_view() { read -r _ OVERFLOW FIT SX SY CW CH SCALE OX OY < <(grep '^view ' "$BREVAN_TEST_LOG" | tail -1); }

# Waits until the app's last "view" line matches the pattern.
wait_view() {
    local pattern=$1 end=$((SECONDS + GUI_WAIT))
    while [ "$SECONDS" -lt "$end" ]; do
        grep '^view ' "$BREVAN_TEST_LOG" | tail -1 | grep -qE "$pattern" && { read_view; return 0; }
        sleep 0.05
    done
    fail "the view is not '$pattern': $(grep '^view ' "$BREVAN_TEST_LOG" | tail -1)"
}

# The canvas's upper-left corner on the screen.
canvas_origin() {
    xwininfo -id "$CANVAS" |
        awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'
}

# Clicks canvas point ($1, $2), counted from the canvas's top left.
click_canvas() {
    local ax ay
    read -r ax ay < <(canvas_origin)
    xdotool mousemove $((ax + $1)) $((ay + $2)) click 1
}

# Drags a scroll bar's thumb from its start to beyond its far end: $1 h or v. Each move is
# waited for (--sync), and the last stays on the screen, a little past the bar's end.
drag_to_end() {
    local X Y WIDTH HEIGHT SCREEN hb hx hy hw hh vb vx vy vw vh sw sh
    read -r _ hb hx hy hw hh vb vx vy vw vh < <(grep '^scrollbars ' "$BREVAN_TEST_LOG" | tail -1)
    read -r sw sh < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
    eval "$(xdotool getwindowgeometry --shell "$WID")"
    if [ "$1" = h ]; then
        [ "$hb" = 1 ] || fail "no horizontal scroll bar"
        local y=$((Y + hy + hh / 2)) end=$((X + hx + hw + 30))
        [ "$end" -lt "$sw" ] || end=$((sw - 1))
        # The thumb starts after the left arrow, as long as the bar is high.
        xdotool mousemove --sync $((X + hx + hh + 4)) "$y" mousedown 1
        xdotool mousemove --sync $((X + hx + hw / 2)) "$y"
        # FLTK takes the last motion before a release together with it, and a motion that
        # comes with the release is lost: the button goes up once the view is at the end.
        xdotool mousemove --sync "$end" "$y"
        wait_view "^view 1 0 $((IW - CW)) "
        xdotool mouseup 1
    else
        [ "$vb" = 1 ] || fail "no vertical scroll bar"
        local x=$((X + vx + vw / 2)) end=$((Y + vy + vh + 30))
        [ "$end" -lt "$sh" ] || end=$((sh - 1))
        xdotool mousemove --sync "$x" $((Y + vy + vw + 4)) mousedown 1
        xdotool mousemove --sync "$x" $((Y + vy + vh / 2))
        xdotool mousemove --sync "$x" "$end"
        wait_view "^view 1 0 [0-9]+ $((IH - CH)) "
        xdotool mouseup 1
    fi
    park_pointer
}

# Runs a check (a command, after an unused number of seconds) until it holds, within the
# generous ceiling; shows its last output.
holds_within() {
    local end=$((SECONDS + GUI_WAIT))
    shift
    until "$@" >check.out 2>&1; do
        [ "$SECONDS" -lt "$end" ] || { cat check.out; return 1; }
        sleep 0.05
    done
    cat check.out
}

# Clicks canvas point ($1, $2) and checks that the inspector names image pixel ($3, $4), with
# the traced picture's bytes there.
inspect_at() {
    local n
    n=$(log_count '^inspect ')
    click_canvas "$1" "$2"
    wait_log_count '^inspect ' $((n + 1)) 10
    local got
    got=$(grep '^inspect ' "$BREVAN_TEST_LOG" | tail -1 | cut -d' ' -f2-6)
    [ "$got" = "$3 $4 $("$GUI_PROBE" pixel expected.tga "$3" "$4")" ] ||
        fail "canvas point ($1, $2) inspected as '$got', expected pixel ($3, $4)"
    echo "   canvas ($1, $2): pixel ($3, $4)"
    # The inspector's window lies over the canvas on so small a screen: closed again.
    local panel
    panel=$(wait_window '^Inspetor de pixel$' 5) || fail "the inspector did not open"
    "$GUI_PROBE" close "$panel"
    wait_gone "$panel" 5 || fail "the inspector stayed open"
}

step "the window fits the screen, the status line in it"
start_app big.rt4
wait_log "^status 1600x1200\$" 10
wait_view '^view 1 0 0 0 '
wait_canvas_size "$CW" "$CH"
FULL_W=$CW
FULL_H=$CH
read -r SW SH < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
eval "$(xwininfo -id "$WID" | awk '/Absolute upper-left X/ { print "WX=" $4 }
    /Absolute upper-left Y/ { print "WY=" $4 } /Width:/ { print "WW=" $2 } /Height:/ { print "WH=" $2 }')"
echo "   screen ${SW}x${SH}, window ${WW}x${WH} at ($WX, $WY), canvas ${CW}x${CH}"
[ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + WW)) -le "$SW" ] && [ $((WY + WH)) -le "$SH" ] ||
    fail "the window reaches past the screen"
[ "$CW" -lt "$IW" ] && [ "$CH" -lt "$IH" ] || fail "the canvas is not smaller than the picture"
read -r _ sx sy sw sh overflow < <(grep '^status-line ' "$BREVAN_TEST_LOG" | tail -1)
[ "$overflow" = 1 ] && [ $((sy + sh)) -le "$WH" ] && [ $((sx + sw)) -le "$WW" ] ||
    fail "the status line ($sx $sy $sw $sh) lies outside the ${WW}x${WH} window"
read -r _ fx fy fw fh fittip < <(grep '^fit-toggle ' "$BREVAN_TEST_LOG" | tail -1)
[ $((fx + fw)) -le "$WW" ] && [ $((fy + fh)) -le "$WH" ] || fail "the fit toggle lies outside"
# The toggle is a face of the menu item's command: its tip is the item's, naming its shortcut.
fitkey=$(grep '^menu-item ajustar ' "$BREVAN_TEST_LOG" | cut -d'|' -f2)
[ -n "$fitkey" ] && [[ "$fittip" == *"|Atalho: $fitkey" ]] ||
    fail "the fit toggle's tip '$fittip' does not name the shortcut '$fitkey'"

step "the preview scrolled to the far corner shows the traced picture's corner"
drag_to_end h
drag_to_end v
wait_view "^view 1 0 $((IW - CW)) $((IH - CH)) "
"$GUI_PROBE" crop expected.tga "$SX" "$SY" "$CW" "$CH" corner.tga
holds_within 10 "$GUI_PROBE" preview "$CANVAS" corner.tga 40 80 160 ||
    fail "the preview at the far corner"

step "the trace grows bottom row first in the scrolled canvas and ends as the corner"
trace_watched corner.tga "$GUI_WAIT" 1
"$GUI_PROBE" wait "$CANVAS" corner.tga 1 10 || fail "the far corner of the finished trace"

step "the inspector after a scroll"
inspect_at 0 0 "$SX" $((IH - 1 - SY))
inspect_at $((CW - 1)) $((CH - 1)) $((IW - 1)) 0
inspect_at 100 50 $((SX + 100)) $((IH - 1 - SY - 50))

step "the wheel scrolls back a little: the canvas and the inspector follow"
read -r ax ay < <(canvas_origin)
xdotool mousemove $((ax + CW / 2)) $((ay + CH / 2)) click 4 click 6
wait_view "^view 1 0 $((IW - CW - 48)) $((IH - CH - 48)) "
"$GUI_PROBE" crop expected.tga "$SX" "$SY" "$CW" "$CH" wheel.tga
"$GUI_PROBE" wait "$CANVAS" wheel.tga 1 10 || fail "the picture after the wheel"
inspect_at 10 20 $((SX + 10)) $((IH - 1 - SY - 20))

step "\"Ajustar à janela\": the whole picture, scaled down"
xdotool mousemove $((WX + fx + 8)) $((WY + fy + fh / 2)) click 1
park_pointer
wait_view '^view 1 1 '
wait_log '^command ajustar toolbar$' # the click runs the menu item's command
find_canvas
echo "   scale $SCALE, picture at ($OX, $OY) in a ${CANVAS_W}x${CANVAS_H} canvas"
[ "$CANVAS_W" -ge "$CW" ] && [ "$CANVAS_H" -ge "$CH" ] || fail "the scaled canvas is smaller"
grep '^scrollbars ' "$BREVAN_TEST_LOG" | tail -1 | grep -q '^scrollbars 0 .* 0 ' ||
    fail "scroll bars shown beside the scaled picture"
holds_within 10 "$GUI_PROBE" scaled "$CANVAS" expected.tga 1 "$SCALE" "$OX" "$OY" ||
    fail "the scaled picture"

step "the inspector on the scaled picture"
# The pixel whose scaled square holds the centre of the canvas point (from the bottom).
pixel_of() {
    awk -v c="$1" -v r="$2" -v s="$SCALE" -v ox="$OX" -v oy="$OY" -v h="$CANVAS_H" \
        'BEGIN { g = h - 1 - r; x = (c + 0.5 - ox) / s; y = (g + 0.5 - oy) / s
                 printf "%d %d\n", int(x), int(y) }'
}
for point in "$((OX + 5)) $((CANVAS_H - OY - 5))" "$((CANVAS_W / 2)) $((CANVAS_H / 2))" \
    "$((CANVAS_W - OX - 7)) $((CANVAS_H - OY - 20))"; do
    read -r c r <<<"$point"
    read -r px py < <(pixel_of "$c" "$r")
    inspect_at "$c" "$r" "$px" "$py"
done

step "a trace while scaled: the rows come scaled, and it ends as the whole picture"
press_tool 3
wait_trace 2
holds_within 10 "$GUI_PROBE" scaled "$CANVAS" expected.tga 1 "$SCALE" "$OX" "$OY" ||
    fail "the scaled picture after a trace"

step "z: back to full size where it was, and scaled again"
keys z
wait_view "^view 1 0 $((IW - FULL_W - 48)) $((IH - FULL_H - 48)) $FULL_W $FULL_H "
"$GUI_PROBE" wait "$CANVAS" wheel.tga 1 10 || fail "the picture at full size again"
keys z
wait_view '^view 1 1 '
alive || fail "the program ended"

step "Ver > Ajustar à janela: the same, ticked as the toggle is"
wait_log '^toggle ajustar 1 1$'
menu_item ajustar
wait_view "^view 1 0 $((IW - FULL_W - 48)) $((IH - FULL_H - 48)) $FULL_W $FULL_H "
wait_log '^toggle ajustar 0 0$'
menu_item ajustar
wait_view '^view 1 1 '
wait_log_after '^toggle ajustar 0 0$' '^toggle ajustar 1 1$'

step "a scene that fits the screen: its own size again, no bars, no toggle"
write_scene small.rt4 320 240
render small.rt4 small.tga
load_scene small.rt4
wait_log '^status 320x240$' 10
wait_view '^view 0 '
wait_canvas_size 320 240
menu_item ajustar inactive
views=$(log_count '^view ')
keys z
[ "$(log_count '^view ')" = "$views" ] || fail "z changed the view of a picture that fits"
press_tool 3
wait_trace 3
"$GUI_PROBE" wait "$CANVAS" small.tga 1 10 || fail "the small picture"
close_app
echo "PASS"
