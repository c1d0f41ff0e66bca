#!/bin/sh
# Runs the program named by BREVAN_MAN_PROGRAM with the given option, for help2man, and puts
# its usage lines the way help2man reads them ("Usage:" before the first, "or:" before the
# others, "Options:" for a heading of options); the rest passes unchanged.
set -e
"$BREVAN_MAN_PROGRAM" "$@" 2>&1 | sed -E \
    -e '1s/^[Uu]so:/Usage:/' \
    -e '2,/^$/s/^ +(ou: +)?(brevan)/  or: \2/' \
    -e 's/^(Op[cç][oõ]es|OP[CÇ][OÕ]ES):[[:space:]]*$/Options:/'
