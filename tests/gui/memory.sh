# GUI test: memory over many loads. A scene with a 2048 x 2048 texture on a box is loaded 200
# times; the process's resident memory must not grow by more than about one such texture
# (16 MiB as OpenGL keeps it, with four bytes a pixel; half as much again is allowed, for
# memory that the allocator or OpenGL hands back a moment later). The box still shows the
# texture after the last load, and after loading a scene whose box has no texture of its own
# (the preview shows the texture loaded last on every box). The loads are reloads (F5): the
# open dialog would take about a second each.
source "$(dirname "$0")/lib.sh"

SIZE=2048
# An uncompressed 24-bit TGA: the 18-byte header, then the pixels: noise (no page of it is the
# same as another), but for a white first pixel, the colour the preview gives the material.
{
    printf '\0\0\2\0\0\0\0\0\0\0\0\0'
    printf "\\$(printf %o $((SIZE % 256)))\\$(printf %o $((SIZE / 256)))"
    printf "\\$(printf %o $((SIZE % 256)))\\$(printf %o $((SIZE / 256)))"
    printf '\30\0\377\377\377'
    head -c $((SIZE * SIZE * 3 - 3)) /dev/urandom
} >big.tga
[ "$(stat -c %s big.tga)" = $((18 + SIZE * SIZE * 3)) ] || fail "the test picture has the wrong size"
scene() { # file texture
    cat >"$1" <<EOF
RT 4
CAMERA 0 1 8 0 0 0 0 1 0 50 1 100 96 72
SCENE 40 80 160 60 60 60 null
MATERIAL 255 255 255 0 0 0 1 0 1 1 $2
LIGHT 4 6 8 255 255 255
BOX 0 -2 -1.5 -1 2 1.5 1
EOF
}
scene big.rt4 big.tga
scene plain.rt4 null

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status"; }

# Reloads the scene n times with F5, one after the other (each load ends with the status
# text set).
reload() {
    local n=$1 k i done
    xdotool windowfocus --sync "$WID" 2>/dev/null || true
    for ((k = 0; k < n; k++)); do
        done=$(log_count '^status ')
        xdotool key F5
        wait_log_count '^status ' $((done + 1))
    done
    [ "$(log_count '^reload-failed')" = 0 ] || fail "a reload failed"
}

start_app big.rt4
wait_scene 96 72
grab_preview textured.ppm

step "200 loads of a scene with a $SIZE x $SIZE texture"
reload 2
before=$(rss_kib)
reload 198
# Memory that the allocator or OpenGL hands back a moment after a load is waited for.
limit=$((SIZE * SIZE * 4 * 3 / 2 / 1024))
end=$((SECONDS + GUI_WAIT))
until [ $(($(rss_kib) - before)) -le "$limit" ]; do
    [ "$SECONDS" -lt "$end" ] || break
    sleep 0.05
done
after=$(rss_kib)
growth=$((after - before))
echo "   resident memory $before KiB, then $after KiB after 198 more loads: $growth KiB more"
[ "$growth" -le "$limit" ] || fail "the process grew by $growth KiB"
"$GUI_PROBE" unchanged "$CANVAS" textured.ppm || fail "the box no longer shows the texture"

step "a box without a texture of its own shows the one loaded last"
load_scene plain.rt4
wait_scene 96 72
"$GUI_PROBE" unchanged "$CANVAS" textured.ppm || fail "the texture loaded last is gone"
press_tool 3
wait_trace 1
close_app
echo "PASS"
