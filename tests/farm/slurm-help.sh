#!/usr/bin/env bash
# scripts/farm-slurm's help: --help prints the comment at the top of the script and nothing
# else (no line of the script's code), on stdout with status 0; an unknown option is named
# on stderr, with the help after it, and status 2. Needs no Slurm.
set -euo pipefail
: "${FARM_SLURM:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
WORK=$(mktemp -d /tmp/brevan-farm-help-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The script's leading comment, as the help must show it.
awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$FARM_SLURM" >"$WORK/comment"
[ "$(wc -l <"$WORK/comment")" -ge 10 ] || fail "the script has no leading comment to show"

for opt in --help -h; do
    rc=0
    "$FARM_SLURM" "$opt" >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" = 0 ] || fail "$opt: status $rc"
    [ ! -s "$WORK/err" ] || fail "$opt: wrote to stderr: $(cat "$WORK/err")"
    cmp -s "$WORK/out" "$WORK/comment" || fail "$opt: not the leading comment: $(diff "$WORK/comment" "$WORK/out")"
    # Not one line of shell: every line shown is a comment line of the script.
    ! grep -qE '^(set |[a-z_]+\(\)|while |if |for |case )' "$WORK/out" || fail "$opt: shows code"
    grep -q -- '--shards N' "$WORK/out" || fail "$opt: no usage line"
done

rc=0
"$FARM_SLURM" --bogus >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" = 2 ] || fail "--bogus: status $rc"
[ "$(head -1 "$WORK/err")" = "farm-slurm: unknown option --bogus" ] ||
    fail "--bogus: first line $(head -1 "$WORK/err")"
tail -n +2 "$WORK/err" | cmp -s - "$WORK/comment" || fail "--bogus: the help does not follow"
[ ! -s "$WORK/out" ] || fail "--bogus: wrote to stdout"
echo "farm-slurm help: ok"
