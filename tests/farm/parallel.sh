#!/usr/bin/env bash
# GNU parallel: 3 shards on this machine (--sshlogin ':' is the local one; over ssh each host
# would be user@host, with the work folder shared), merged: the one-process picture.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
: "${BREVAN_RENDER:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v parallel >/dev/null || fail "GNU parallel is missing: scripts/install-deps installs it"
WORK=$(mktemp -d /tmp/brevan-farm-parallel-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# parallel asks for a citation on first use; the test's own HOME says it was seen.
export HOME=$WORK/home
mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"
cd "$WORK"
for mode in plain distributed; do
    case $mode in plain) opts=() ;; distributed) opts=(--distributed) ;; esac
    "$BREVAN_RENDER" "$HERE/floor.rt4" -o "one-$mode.tga" --quiet ${opts[@]+"${opts[@]}"}
    parallel --halt now,fail=1 --sshlogin 3/: --workdir "$WORK" \
        "$BREVAN_RENDER" "$HERE/floor.rt4" --shard {}/3 -o "part-$mode-{}.part" --threads 1 --quiet \
        ${opts[@]+"${opts[@]}"} ::: 0 1 2 || fail "$mode: a shard failed"
    "$BREVAN_RENDER" --merge -o "farm-$mode.tga" "part-$mode-"{0,1,2}.part --quiet
    cmp "one-$mode.tga" "farm-$mode.tga" || fail "$mode: the merged picture differs"
    echo "ok: $mode"
done
echo "1 passed, 0 failed"
