#!/usr/bin/env bash
# One task of a 4-shard array killed outright (scancel) while it traces: the merge job does
# not run, farm-slurm --wait names the shard and its rows in one line; the task submitted
# again (farm-slurm --resubmit) gives the merge the one-process picture.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/slurm-lib.sh"
farm_test_start cancel
farm_start_watched 0.5 --gi --distributed
merge=$(sed -n 's/.*merge: job \([0-9]*\).*/\1/p' wait.out)
wait_state "${job}_1" RUNNING || fail "task 1 never ran: $(job_state "${job}_1")"
# While it traces: once its checkpoint holds a row.
wait_checkpoint_rows farm.farm/part-1.checkpoint 1 || fail "task 1 saved no checkpoint with rows"
scancel "${job}_1"
set +e
wait "$waiter"
status=$?
set -e
cat wait.out
[ "$status" != 0 ] || fail "farm-slurm --wait reported success with a task cancelled"
grep -q "did not run: shard 1 (CANCELLED) ended without its part; falta a parte 1 de 4 (24 linhas: 1, 5, 9" wait.out ||
    fail "the one-line report does not name the shard and its rows"
[ ! -e farm.tga ] || fail "a picture was written without shard 1"
[ ! -e farm.farm/merge.log ] || fail "the merge job ran: $(cat farm.farm/merge.log)"
state=$(job_state "$merge")
[ "$state" = CANCELLED ] || fail "the merge job is $state, not CANCELLED"

out=$("$FARM_SLURM" --resubmit "$PWD/farm.farm" --wait) || fail "resubmit failed: $out"
echo "$out"
grep -qE 'shards: job [0-9]+ \(tasks 1 of 0-3\)' <<<"$out" || fail "not only task 1 was resubmitted"
wait "$reference"
cmp one.tga farm.tga || fail "the merged picture differs from the one-process picture"
slurm_stop
rm -rf "$WORK"
echo "1 passed, 0 failed"
