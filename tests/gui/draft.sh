# GUI test: a long trace with the gather shows a draft of the whole picture first. On the
# showcase with "Iluminação Global" (a trace of days) the progress bar tells the time left in
# its first moments, and the canvas shows above the exact rows the very draft brevan-render
# --draft makes, dimmed (not black); a save during the trace writes the exact rows only, no
# draft pixel. On a short trace with a draft asked for always (--draft-after 0), the exact rows
# replace the draft from the bottom up, and the finished picture is brevan-render's, byte for
# byte.
source "$(dirname "$0")/lib.sh"

cp "$SCENES"/showcase.rt4 "$SCENES"/*.tga .
"$BREVAN_RENDER" showcase.rt4 --gi --draft -o showcase-draft.tga --quiet ||
    fail "brevan-render --draft failed"

start_app showcase.rt4
wait_scene 500 400
press_tool 5 # "Iluminação Global"
press_tool 3

step "the time left is told from the first minute"
wait_log '^progress [0-9.]+ [0-9.]+ [0-9.]+\|[0-9]+,[0-9]% · [0-9:]+( decorridos)? · faltam (cerca de [0-9]+|de [0-9]+ a [0-9]+|menos de [0-9]+) (horas|dias|hora|dia)( · rascunho)?$'

step "the draft covers the canvas above the exact rows, dimmed"
wait_log '^draft-shown$'
from=$("$GUI_PROBE" drafted "$CANVAS" showcase-draft.tga 0.6 2) ||
    fail "the canvas does not show the draft: $from"
echo "   the draft from row $from up"
wait_log '\|.* · rascunho$'

step "a save during the trace writes no draft pixel"
save_image during.tga
wait_log '^saved-partial 1 [0-9]+ 400$'
rows=$(grep '^saved-partial 1 ' "$BREVAN_TEST_LOG" | tail -1 | cut -d' ' -f3)
"$GUI_PROBE" crop during.tga 0 0 500 $((400 - rows)) above.tga || fail "cropping the saved picture"
python3 - above.tga <<'PY' || fail "the saved picture holds more than its $rows exact rows"
import sys
data = open(sys.argv[1], "rb").read()
# An uncompressed TGA: an 18-byte header (and an id), then the pixels.
offset = 18 + data[0]
sys.exit(0 if not any(data[offset:]) else 1)
PY
shortcut Escape
wait_log '^trace-stopped '

step "on a short trace the exact rows replace the draft, to brevan-render's picture"
# A glass ball over a floor, 192 x 144: a trace of seconds, its draft ready in a fraction of
# that (the draft comes before the exact rows are through, or the test fails).
sed '2s/ 96 72$/ 192 144/' "$GUI_DIR"/../data/scenes/estimate-top.rt4 >room.rt4
render room.rt4 expected.tga --gi
"$BREVAN_RENDER" room.rt4 --gi --draft -o room-draft.tga --quiet || fail "brevan-render --draft failed"
close_app
start_app --draft-after 0 room.rt4
wait_scene 192 144
press_tool 5
press_tool 3
wait_log '^draft-shown$'
from=$("$GUI_PROBE" drafted "$CANVAS" room-draft.tga 0.6 2 2>&1) && echo "   the draft from row $from up"
wait_trace 1
awk '/^draft-shown$/ { d = NR } /^trace-done/ { t = NR } END { exit !(d && d < t) }' \
    "$BREVAN_TEST_LOG" || fail "the draft was not shown before the trace was done"
"$GUI_PROBE" same "$CANVAS" expected.tga 1 || fail "the finished trace on screen"
save_image traced.tga
same_file traced.tga expected.tga
close_app
