#!/usr/bin/env bash
# A task requeued in the middle of its shard (scontrol requeue: SIGTERM, checkpoint, queued
# again): it carries on from its checkpoint, tracing fewer rows the second time, and the
# merged picture is still the one-process picture.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/slurm-lib.sh"
: "${BREVAN_RENDER:?}" "${FARM_SLURM:?}"
WORK=$(mktemp -d /tmp/brevan-farm-requeue-XXXXXX)
slurm_start "$WORK/cluster"
SCENE=$HERE/floor.rt4
OPTS=(--gi --distributed)
cd "$WORK"
"$BREVAN_RENDER" "$SCENE" -o one.tga --threads 2 --quiet "${OPTS[@]}" &
reference=$!

set +e
"$FARM_SLURM" "$SCENE" --shards 4 -o farm.tga --threads 1 --render "$BREVAN_RENDER" \
    --checkpoint-every 0.2 --wait "${OPTS[@]}" >wait.out 2>&1 &
waiter=$!
set -e
wait_for 30 grep -q 'shards: job' wait.out || fail "no job ids: $(cat wait.out)"
job=$(sed -n 's/.*shards: job \([0-9]*\).*/\1/p' wait.out)
task="${job}_2"
wait_state "$task" 60 RUNNING || fail "task 2 never ran"
# Mid-render: once its checkpoint holds some rows.
rows() { "$BREVAN_RENDER" --info farm.farm/part-2.checkpoint 2>/dev/null | sed -n 's/^linhas: \([0-9]*\).*/\1/p'; }
rows_at_least() { [ "$(rows)" -ge "$1" ] 2>/dev/null; }
wait_for 60 rows_at_least 3 || fail "task 2 saved no checkpoint with rows"
scontrol requeue "$task"
wait_for 60 grep -q 'interrompido por SIGTERM' farm.farm/task-2.log ||
    fail "task 2 did not save on SIGTERM: $(cat farm.farm/task-2.log)"
saved=$(rows)
wait_state "$task" 60 'PENDING|REQUEUED' || fail "task 2 was not queued again: $(job_state "$task")"
scontrol update JobId="$task" StartTime=now
set +e
wait "$waiter"
status=$?
set -e
cat wait.out farm.farm/task-2.log
[ "$status" = 0 ] || fail "farm-slurm --wait failed"
grep -q '^farm: shard 2 of 4 on .*, start 1$' farm.farm/task-2.log || fail "task 2 did not start again"
line=$(grep 'parte 2 de 4' farm.farm/task-2.log | tail -1)
traced=$(sed -n 's/.*(\([0-9]*\) tracadas, \([0-9]*\) do checkpoint).*/\1/p' <<<"$line")
resumed=$(sed -n 's/.*(\([0-9]*\) tracadas, \([0-9]*\) do checkpoint).*/\2/p' <<<"$line")
[ -n "$resumed" ] && [ "$resumed" -ge "$saved" ] && [ "$resumed" -ge 3 ] ||
    fail "the second start did not carry on from the checkpoint ($saved rows saved): $line"
[ "$((traced + resumed))" = 24 ] && [ "$traced" -lt 24 ] || fail "rows traced again: $line"
wait "$reference"
cmp one.tga farm.tga || fail "the merged picture differs from the one-process picture"
echo "task 2: $saved rows saved at the requeue, $resumed taken from the checkpoint, $traced traced after it"
slurm_stop
rm -rf "$WORK"
echo "1 passed, 0 failed"
