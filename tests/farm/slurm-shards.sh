#!/usr/bin/env bash
# A 4-shard array job of a scene with pictures on a real Slurm cluster, merged by the job
# that depends on it: byte for byte brevan-render's one-process picture, in plain,
# distributed and global-illumination mode (the scene has no mirror or glass); then a scene
# with a mirror in global-illumination mode, its shards after the walk job that places them.
# Then the time limits of a long trace with the gather (the showcase, submitted held so that
# nothing of it runs): without --time, the walk's and the tasks' limits follow brevan-render
# --estimate; with --time, they are what it says.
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

# A job's time limit in minutes (scontrol's [D-]HH:MM:SS or MM:SS).
limit_minutes() {
    scontrol show job "$1" | sed -n 's/.*TimeLimit=\([^ ]*\).*/\1/p' | head -1 |
        awk -F'[-:]' '{ if (NF == 4) print $1 * 1440 + $2 * 60 + $3 + ($4 > 0); else if (NF == 3) print $1 * 60 + $2 + ($3 > 0); else print $1 + ($2 > 0) }'
}
SHOWCASE=$HERE/../../scenes/showcase.rt4
estimate=$("$BREVAN_RENDER" "$SHOWCASE" --gi --estimate --threads 1) || fail "the estimate failed"
# "segundos de processador: VALUE LOW HIGH", and the walk's: the upper bounds.
read -r _ _ _ _ _ high < <(grep '^segundos de processador: ' <<<"$estimate")
read -r _ _ _ _ _ walk_high < <(grep '^segundos de caminhada: ' <<<"$estimate")
out=$("$FARM_SLURM" "$SHOWCASE" --shards 8 -o held.tga --threads 1 --render "$BREVAN_RENDER" --gi \
    --sbatch --hold) || fail "held: farm-slurm failed: $out"
echo "$out"
walk_job=$(sed -n 's/^farm-slurm: walk: job \([0-9]*\).*/\1/p' <<<"$out")
shards_job=$(sed -n 's/^farm-slurm: shards: job \([0-9]*\).*merge: job \([0-9]*\).*/\1/p' <<<"$out")
merge_job=$(sed -n 's/^farm-slurm: shards: job \([0-9]*\).*merge: job \([0-9]*\).*/\2/p' <<<"$out")
[ -n "$walk_job" ] && [ -n "$shards_job" ] || fail "held: no job ids"
task=$(limit_minutes "$shards_job")
walk=$(limit_minutes "$walk_job")
echo "   estimate: work up to $high s, walk up to $walk_high s; limits: task $task min, walk $walk min"
# A task's share of the work at most, and no more than twice it and the ten minutes.
awk -v l="$task" -v h="$high" 'BEGIN { s = h / 8 / 60; exit !(l >= s && l <= 2 * s + 11) }' ||
    fail "a task's limit of $task minutes does not follow the estimate ($high s for 8 shards)"
awk -v l="$walk" -v h="$walk_high" 'BEGIN { s = h / 60; exit !(l >= s && l <= 2 * s + 11) }' ||
    fail "the walk's limit of $walk minutes does not follow the estimate ($walk_high s)"
scancel "$walk_job" "$shards_job" "$merge_job"
rm -rf held.farm
out=$("$FARM_SLURM" "$SHOWCASE" --shards 8 -o held.tga --threads 1 --render "$BREVAN_RENDER" --gi \
    --time 2:00:00 --sbatch --hold) || fail "held with --time: farm-slurm failed: $out"
walk_job=$(sed -n 's/^farm-slurm: walk: job \([0-9]*\).*/\1/p' <<<"$out")
shards_job=$(sed -n 's/^farm-slurm: shards: job \([0-9]*\).*merge: job \([0-9]*\).*/\1/p' <<<"$out")
merge_job=$(sed -n 's/^farm-slurm: shards: job \([0-9]*\).*merge: job \([0-9]*\).*/\2/p' <<<"$out")
[ "$(limit_minutes "$shards_job")" = 120 ] && [ "$(limit_minutes "$walk_job")" = 120 ] ||
    fail "--time 2:00:00 gave limits of $(limit_minutes "$shards_job") and $(limit_minutes "$walk_job") minutes"
scancel "$walk_job" "$shards_job" "$merge_job"
echo "ok: time limits from the estimate, and --time"
slurm_stop
rm -rf "$WORK"
echo "1 passed, 0 failed"
