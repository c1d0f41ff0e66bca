#!/usr/bin/env bash
# A task requeued in the middle of its shard (scontrol requeue: SIGTERM, checkpoint, queued
# again): it carries on from its checkpoint, tracing fewer rows the second time, and the
# merged picture is still the one-process picture.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/slurm-lib.sh"
farm_test_start requeue
farm_start_watched 0.2 --gi --distributed
task="${job}_2"
wait_state "$task" RUNNING || fail "task 2 never ran"
# Mid-render: once its checkpoint holds some rows.
wait_checkpoint_rows farm.farm/part-2.checkpoint 3 || fail "task 2 saved no checkpoint with rows"
scontrol requeue "$task"
wait_for "$FARM_WAIT" grep -q 'interrompido por SIGTERM' farm.farm/task-2.log ||
    fail "task 2 did not save on SIGTERM: $(cat farm.farm/task-2.log)"
saved=$(checkpoint_rows farm.farm/part-2.checkpoint)
wait_state "$task" 'PENDING|REQUEUED' || fail "task 2 was not queued again: $(job_state "$task")"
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
