# Install test: a manual page made the way the build makes them (packaging/man/make-page.cmake,
# help2man) from a program whose --help lists its options one a line under a heading, in
# Portuguese as the programs print them: the usage lines make the synopsis, each option an
# entry of OPÇÕES, the include files their sections, and man formats it without a warning.
set -euo pipefail
: "${SOURCE_DIR:?the checkout}"
export LC_ALL=C.UTF-8
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cd "$TMP"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cat >program <<'PROGRAM'
#!/bin/sh
case "$1" in
--version) echo "brevan-render 9.8.7" ;;
--help)
    cat <<'HELP'
uso: brevan-render CENA.rt4 [opções]
     brevan-render --merge [--check] -o SAIDA PARTE...

Opções:
  -o, --output ARQUIVO     grava a imagem em ARQUIVO (.tga ou .png)
  --distributed            16 raios por pixel, com deslocamentos
  --threads N              N threads (padrão: uma por processador)
  -h, --help               mostra esta ajuda e termina
HELP
    ;;
esac
PROGRAM
chmod +x program
man=$SOURCE_DIR/packaging/man
cmake -DHELP2MAN="$(command -v help2man)" -DPROGRAM="$TMP/program" \
    "-DINCLUDES=$man/brevan-render.h2m|$man/scene-format.h2m" "-DSOURCE=Brevan 9.8.7" \
    -DOUTPUT="$TMP/page.1.gz" -P "$man/make-page.cmake" || fail "make-page.cmake failed"

warnings=$(MANWIDTH=80 man --warnings -l page.1.gz 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"
MANWIDTH=200 man -l page.1.gz 2>/dev/null | sed 's/[[:space:]]\+/ /g' >page.txt

# Each heading, then the lines that must stand in its section.
check_section() {
    local heading=$1 line
    shift
    awk -v h="$heading" '$0 == h { on = 1; next } /^[^ ]/ { on = 0 } on' page.txt >section.txt
    [ -s section.txt ] || fail "no section $heading: $(cat page.txt)"
    for line in "$@"; do
        grep -qF -- "$line" section.txt || fail "$heading lacks '$line': $(cat section.txt)"
    done
}
check_section NOME "brevan-render - traça cenas .rt4 sem janela"
check_section SINOPSE " brevan-render CENA.rt4 [opções]" " brevan-render --merge [--check] -o SAIDA PARTE..."
check_section OPÇÕES " -o, --output ARQUIVO" " grava a imagem em ARQUIVO (.tga ou .png)" \
    " --distributed" " --threads N" " N threads (padrão: uma por processador)" " -h, --help"
check_section "CÓDIGOS DE SAÍDA" " 130 " " 143 "
check_section "ARQUIVOS DE CENA" " CAMERA ex ey ez" " BOX material"
check_section "VEJA TAMBÉM" "brevan(1)"
grep -q "^Brevan 9.8.7 " page.txt || fail "the footer does not name Brevan 9.8.7: $(tail -1 page.txt)"
# The usage text is not repeated in the description.
if grep -q "uso:" page.txt; then fail "the usage lines were left in the text"; fi
echo "PASS"
