# GUI test: brevan's command line. --help prints the usage and --version the version (the
# one brevan-render prints), both with status 0 and no window; an unknown option is an error
# on the console with the usage, status 2, no window; after "--" a name starting with "-" is a
# scene file. The window then shows the writing tools after the toolbar's six controls.
source "$(dirname "$0")/lib.sh"

run() { # expected-status args...: runs brevan, output in out.txt and err.txt
    local want=$1 rc=0
    shift
    "$BREVAN" "$@" >out.txt 2>err.txt || rc=$?
    [ "$rc" = "$want" ] || fail "brevan $*: status $rc, expected $want: $(cat out.txt err.txt)"
    no_window '^Brevan - Ray Tracing$' 1 || fail "brevan $* opened the window"
}

step "--help"
run 0 --help
head -1 out.txt | grep -q '^uso: brevan \[CENA\.rt4\]$' || fail "usage: $(cat out.txt)"
[ ! -s err.txt ] || fail "--help wrote on stderr: $(cat err.txt)"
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

step "after --, a name starting with - is a scene file"
write_scene ./-odd.rt4 64 48
start_app -- -odd.rt4
wait_scene 64 48

step "the tools follow the six controls, in order"
expected=(
    "Recarregar|Lê de novo o arquivo de cena (F5)."
    "Observar arquivo|Recarrega a cena quando o arquivo ou uma figura dele muda."
    "Copiar câmera|Copia a linha CAMERA da vista atual (Ctrl+C no desenho)."
    "Mensagens|Mostra as mensagens da última leitura da cena."
)
check_tools 6 "${expected[@]}"
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$TOOLS_END" -le "$WIDTH" ] || fail "the toolbar ends at $TOOLS_END, the window is $WIDTH wide"
close_app
echo "PASS"
