#!/usr/bin/env bash
# A 4-shard array job of a scene with pictures on a real Slurm cluster, merged by the job
# that depends on it: byte for byte brevan-render's one-process picture, in plain,
# distributed and global-illumination mode (the scene has no mirror or glass); then a scene
# with a mirror in global-illumination mode, its shards after the walk job that places them.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/slurm-lib.sh"
farm_test_start shards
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
"$BREVAN_RENDER" "$HERE/mirror.rt4" -o one-mirror.tga --gi --threads 2 --quiet
out=$("$FARM_SLURM" "$HERE/mirror.rt4" --shards 3 -o farm-mirror.tga --threads 1 \
    --render "$BREVAN_RENDER" --wait --gi) || fail "mirror: farm-slurm failed: $out"
echo "$out"
grep -qE '^farm-slurm: walk: job [0-9]+' <<<"$out" || fail "mirror: no walk job"
grep -q 'lugares de 16 x 12' farm-mirror.farm/walk.log || fail "mirror: the walk did not run"
cmp one-mirror.tga farm-mirror.tga || fail "mirror: the merged picture differs"
echo "ok: gi with a mirror"
slurm_stop
rm -rf "$WORK"
echo "1 passed, 0 failed"
