#!/usr/bin/env bash
# GNU parallel: 3 shards on this machine (--sshlogin ':' is the local one; over ssh each host
# would be user@host, with the work folder shared), merged: the one-process picture. Then the
# frames of a flight in 3 ranges, encoded: the one-process frames.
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
cat >flight.txt <<'KEYS'
BREVAN-FLIGHT 1
0  0 3 16  0 3 -2  0 1 0  50 1 100  64 48
2  8 5 12  0 3 -2  0 1 0  50 1 100  64 48
KEYS
mkdir one frames
"$BREVAN_RENDER" "$HERE/floor.rt4" --flight flight.txt --fps 6 -o 'one/%05d.png' --quiet
parallel --halt now,fail=1 --sshlogin 3/: --workdir "$WORK" \
    "$BREVAN_RENDER" "$HERE/floor.rt4" --flight flight.txt --fps 6 --frames {} -o 'frames/%05d.png' \
    --threads 1 --quiet ::: 0-4 5-9 10-12 || fail "flight: a range failed"
"$BREVAN_RENDER" --encode 'frames/%05d.png' --fps 6 --frames 0-12 -o film.mp4 --quiet
[ -s film.mp4 ] || fail "flight: no film"
[ "$(ls frames | wc -l)" = 13 ] || fail "flight: not 13 frames: $(ls frames)"
for f in one/*.png; do
    cmp "$f" "frames/${f#one/}" || fail "flight: frame ${f#one/} differs"
done
echo "ok: flight"
echo "1 passed, 0 failed"
