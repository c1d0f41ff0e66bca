#!/usr/bin/env bash
# A 4-shard array job of a scene with pictures on a real Slurm cluster, merged by the job
# that depends on it: byte for byte brevan-render's one-process picture, in plain,
# distributed and global-illumination mode (the scene has no mirror or glass).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/slurm-lib.sh"
: "${BREVAN_RENDER:?}" "${FARM_SLURM:?}"
WORK=$(mktemp -d /tmp/brevan-farm-shards-XXXXXX)
slurm_start "$WORK/cluster"
SCENE=$HERE/floor.rt4
cd "$WORK"
for mode in plain distributed gi; do
    case $mode in plain) opts=() ;; distributed) opts=(--distributed) ;; gi) opts=(--gi) ;; esac
    "$BREVAN_RENDER" "$SCENE" -o "one-$mode.tga" --threads 2 --quiet ${opts[@]+"${opts[@]}"}
    out=$("$FARM_SLURM" "$SCENE" --shards 4 -o "farm-$mode.tga" --threads 1 --render "$BREVAN_RENDER" \
        --checkpoint-every 1 --wait ${opts[@]+"${opts[@]}"}) || fail "$mode: farm-slurm failed: $out"
    echo "$out"
    grep -qE '^farm-slurm: shards: job [0-9]+ \(tasks 0,1,2,3 of 0-3\), merge: job [0-9]+' <<<"$out" ||
        fail "$mode: no job ids printed"
    cmp "one-$mode.tga" "farm-$mode.tga" || fail "$mode: the merged picture differs"
    for k in 0 1 2 3; do
        grep -q "parte $k de 4, 128 x 96" "farm-$mode.farm/task-$k.log" ||
            fail "$mode: task $k did not trace its shard: $(cat "farm-$mode.farm/task-$k.log")"
    done
    # The checkpoints went with the finished parts.
    ! ls "farm-$mode.farm/"*.checkpoint 2>/dev/null || fail "$mode: a checkpoint was left"
    echo "ok: $mode"
done
slurm_stop
rm -rf "$WORK"
echo "1 passed, 0 failed"
