# tests/install/lib.sh: checks shared by the install tests, sourced after tests/gui/lib.sh.
# Needs SOURCE_DIR (the checkout) and BREVAN_RENDER (the build folder's brevan-render).
: "${SOURCE_DIR:?the checkout}"
# The pages and names hold accented letters: read and formatted as UTF-8.
export LC_ALL=C.UTF-8

ICON_SIZES="16 32 48 64 128 256"
MAN_PAGES="brevan brevan-render brevan-textures"

# The files an installation under prefix $1 must hold, one a line, sorted: nothing more.
expected_files() {
    local prefix=$1 size page file
    {
        echo "$prefix/bin/brevan"
        echo "$prefix/bin/brevan-render"
        echo "$prefix/bin/brevan-textures"
        echo "$prefix/${BREVAN_LIBDIR:?the install library folder}/brevan/libbrevan-video.so"
        for file in "$SOURCE_DIR"/scenes/*.rt4 "$SOURCE_DIR"/scenes/*.tga; do
            echo "$prefix/share/brevan/scenes/$(basename "$file")"
        done
        echo "$prefix/share/applications/brevan.desktop"
        echo "$prefix/share/mime/packages/brevan.xml"
        for size in $ICON_SIZES; do
            echo "$prefix/share/icons/hicolor/${size}x$size/apps/brevan.png"
        done
        for page in $MAN_PAGES; do
            echo "$prefix/share/man/man1/$page.1.gz"
        done
        echo "$prefix/share/doc/brevan/changelog.gz"
        echo "$prefix/share/doc/brevan/copyright"
    } | sort
}

# Width and height of a PNG file, from its header.
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
    # shellcheck disable=SC2086
    set -- $bytes
    echo "$(($1 << 24 | $2 << 16 | $3 << 8 | $4)) $(($5 << 24 | $6 << 16 | $7 << 8 | $8))"
}

# The installed files under prefix $1 against the checkout and the build folder: the example
# scenes byte for byte, the icons PNG pictures of their sizes, the menu entry valid, the
# manual pages formatted without a warning, and brevan-render's version and pictures those
# of the build folder's program.
check_installed() {
    local prefix=$1 file size page out
    step "the example scenes are the checkout's"
    for file in "$SOURCE_DIR"/scenes/*.rt4 "$SOURCE_DIR"/scenes/*.tga; do
        same_file "$file" "$prefix/share/brevan/scenes/$(basename "$file")"
    done

    step "icons: PNG pictures at $ICON_SIZES"
    for size in $ICON_SIZES; do
        file="$prefix/share/icons/hicolor/${size}x$size/apps/brevan.png"
        [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
            fail "$file is no PNG picture"
        [ "$(png_size "$file")" = "$size $size" ] || fail "$file is $(png_size "$file")"
    done

    step "desktop-file-validate on the menu entry"
    out=$(desktop-file-validate "$prefix/share/applications/brevan.desktop" 2>&1) ||
        fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    grep -qx 'Exec=brevan %f' "$prefix/share/applications/brevan.desktop" ||
        fail "the menu entry does not run brevan %f"

    step "the manual pages format without warnings"
    for page in $MAN_PAGES; do
        file="$prefix/share/man/man1/$page.1.gz"
        out=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man -l $file failed: $out"
        [ -z "$out" ] || fail "man -l $file warns: $out"
        MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^NOME" || fail "$file has no NOME section"
    done
    MANWIDTH=80 man -l "$prefix/share/man/man1/brevan-render.1.gz" 2>/dev/null >render.man
    for out in 'SINOPSE' 'CÓDIGOS DE SAÍDA' 'ARQUIVOS DE CENA' '143' 'CAMERA' 'TRIANGLE' 'BOX'; do
        grep -q "$out" render.man || fail "brevan-render(1) does not mention $out"
    done
    # Every option of the usage lines is on the page.
    for out in $("$BREVAN_RENDER" --help | grep -oE -- '--?[a-z][a-z-]*' | sort -u); do
        grep -qe "$out" render.man || fail "brevan-render(1) does not mention $out"
    done

    step "brevan-render: the version and the pictures of the build folder's program"
    [ "$("$prefix/bin/brevan-render" --version)" = "$("$BREVAN_RENDER" --version)" ] ||
        fail "installed version '$("$prefix/bin/brevan-render" --version)'"
    "$prefix/bin/brevan-render" "$prefix/share/brevan/scenes/showcase.rt4" -o installed.png \
        --quiet >/dev/null || fail "the installed brevan-render failed"
    render "$prefix/share/brevan/scenes/showcase.rt4" built.png
    same_file built.png installed.png

    step "brevan-render: a film, through the installed video module"
    "$prefix/bin/brevan-render" "$prefix/share/brevan/scenes/showcase.rt4" --turntable 1 \
        --turntable-keys 4 -o turn.voo --quiet || fail "the installed brevan-render wrote no flight"
    "$prefix/bin/brevan-render" "$prefix/share/brevan/scenes/showcase.rt4" --flight turn.voo \
        --fps 2 -o 'frame%d.png' --video turn.mp4 --quiet >film.out 2>&1 ||
        fail "the installed brevan-render made no film: $(head -3 film.out)"
    [ -s turn.mp4 ] && [ -s frame0.png ] && [ -s frame2.png ] ||
        fail "the film or its frames are missing: $(ls)"
}

# The installed brevan started without a scene: its open dialog starts in the installed
# examples, and one of them opens by its plain name.
check_open_dialog() {
    local prefix=$1
    BREVAN="$prefix/bin/brevan"
    step "$BREVAN: the open dialog starts in the installed examples"
    start_app
    click_tool 0
    wait_log "^open-folder $(realpath "$prefix/share/brevan/scenes")\$" 10
    answer_dialog "Abertura de arquivo" showcase.rt4
    wait_log '^status 500x400$' 10
    close_app
}
