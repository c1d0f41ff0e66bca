# GUI test: brevan's command line. --help prints the usage and --version the version (the
# one brevan-render prints), both with status 0 and no window; an unknown option is an error
# on the console with the usage, status 2, no window, and so is a --draft-after that is no
# number of seconds; after "--" a name starting with "-" is a
# scene file; --help lists the menus with their shortcuts. The window then holds the writing
# tools and the flights in its menus, each with its shortcut.
source "$(dirname "$0")/lib.sh"

# Runs brevan (output in out.txt and err.txt) and checks its exit status; a window would keep it
# running until the test's time ran out.
run() { # expected-status args...
    local want=$1 rc=0
    shift
    "$BREVAN" "$@" >out.txt 2>err.txt || rc=$?
    [ "$rc" = "$want" ] || fail "brevan $*: status $rc, expected $want: $(cat out.txt err.txt)"
}

step "--help"
run 0 --help
head -1 out.txt | grep -q '^uso: brevan \[--draft-after SEGUNDOS\] \[CENA\.rt4\]$' || fail "usage: $(cat out.txt)"
[ ! -s err.txt ] || fail "--help wrote on stderr: $(cat err.txt)"
grep -q '^Menus e atalhos:$' out.txt || fail "--help lists no menus: $(cat out.txt)"
for line in '^  Ctrl\+O +Arquivo > Abrir cena…: Carrega uma imagem\.$' '^  F5 +Arquivo > Recarregar: ' \
    '^  Ctrl\+Q +Arquivo > Sair: ' '^  Escape +Ver > Parar: ' '^  Ctrl\+C +Câmera > Copiar câmera: ' \
    '^  w, s +anda 2 unidades'; do
    grep -qE "$line" out.txt || fail "--help has no line like '$line': $(cat out.txt)"
done
run 0 -h
head -1 out.txt | grep -q '^uso: brevan' || fail "-h: $(cat out.txt)"

step "--version: the version brevan-render prints"
run 0 --version
version=$("$BREVAN_RENDER" --version | sed 's/^brevan-render //')
[ -n "$version" ] || fail "brevan-render --version printed no version"
[ "$(cat out.txt)" = "brevan $version" ] || fail "--version: '$(cat out.txt)', brevan-render has '$version'"

step "an unknown option: error and usage, no scene named after it"
run 2 --bogus
grep -q '^brevan: opção desconhecida: --bogus$' err.txt || fail "no error: $(cat err.txt)"
grep -q '^uso: brevan' err.txt || fail "no usage: $(cat err.txt)"
[ ! -s out.txt ] || fail "stdout: $(cat out.txt)"
run 2 scene.rt4 -x
grep -q '^brevan: opção desconhecida: -x$' err.txt || fail "no error for -x: $(cat err.txt)"

step "--draft-after takes seconds, 0 or more"
for bad in x -1 1e99 ""; do
    run 2 --draft-after "$bad"
    grep -qxF "brevan: valor inválido para --draft-after: $bad" err.txt ||
        fail "--draft-after '$bad': $(cat err.txt)"
done
run 2 --draft-after
grep -qxF 'brevan: falta o valor de --draft-after (SEGUNDOS)' err.txt || fail "no value: $(cat err.txt)"

step "after --, a name starting with - is a scene file"
write_scene ./-odd.rt4 64 48
start_app -- -odd.rt4
wait_scene 64 48

step "the tools and the flights are in the menus, each with its shortcut"
for item in "recarregar Arquivo/Recarregar|F5|command" \
    "observar Arquivo/Observar arquivo|Ctrl+F5|toggle" \
    "copiar Câmera/Copiar câmera|Ctrl+C|command" "mensagens Ver/Mensagens|Ctrl+M|command" \
    "gravar Câmera/Gravar voo|Ctrl+Shift+R|toggle" \
    "reproduzir Câmera/Reproduzir voo|Ctrl+Shift+P|toggle"; do
    grep -qxF "menu-item $item" "$BREVAN_TEST_LOG" || fail "no menu item '$item'"
done
# The toolbar holds the six controls only, and the window is no wider than it or the picture.
[ "$(log_count '^widget 6 ')" = 0 ] || fail "a seventh control in the toolbar"
read -r _ _ x _ w _ < <(grep '^widget 5 ' "$BREVAN_TEST_LOG" | tail -1)
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" = $((x + w + 4)) ] || fail "the window is $WIDTH wide, the toolbar needs $((x + w + 4))"
close_app
echo "PASS"
