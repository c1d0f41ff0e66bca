# Install test: `cmake --install` into a folder of its own. The prefix holds exactly the
# expected files (programs, example scenes, menu entry, MIME type, icons, manual pages,
# papers), they pass the checks of check_installed, and the installed brevan finds its
# examples from its own folder: its open dialog starts there. The build folder's brevan has
# no examples beside it (its dialog starts in the current folder, as before); after a scene
# named on the command line, the dialog starts in that scene's folder.
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../gui/lib.sh"
source "$HERE/lib.sh"
: "${BUILD_DIR:?the build folder}"
BUILT_BREVAN=$BREVAN

PREFIX=$TMP/prefix
step "cmake --install --prefix $PREFIX"
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >install.log 2>&1 ||
    fail "cmake --install failed: $(tail -5 install.log)"
find "$PREFIX" -type f -o -type l | sort >installed.list
expected_files "$PREFIX" >expected.list
diff expected.list installed.list >files.diff || fail "installed files differ: $(cat files.diff)"

check_installed "$PREFIX"
check_open_dialog "$PREFIX"

step "the build folder's brevan: the dialog starts in the current folder"
BREVAN=$BUILT_BREVAN
start_app
click_tool 0
wait_log '^open-folder $' 10
cancel_dialog "Abertura de arquivo"
close_app

step "after a scene named on the command line, the dialog starts in its folder"
mkdir -p "other place"
write_scene "other place/scene.rt4"
for BREVAN in "$BUILT_BREVAN" "$PREFIX/bin/brevan"; do
    start_app "other place/scene.rt4"
    wait_log '^status  64x 48$' 10
    click_tool 0
    wait_log "^open-folder $(realpath "other place")\$" 10
    cancel_dialog "Abertura de arquivo"
    close_app
done
echo "PASS"
