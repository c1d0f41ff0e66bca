#!/usr/bin/env bash
# The frames of a flight as a Slurm job array (3 frames per task) and the encoding as a job
# after it: every frame byte for byte brevan-render's own, and the film encoded from them.
# Then a task that fails (a frame's name taken by a folder): the encoding does not run,
# farm-slurm --wait names the task and its frames in one line, and --resubmit submits that
# task alone and encodes the film.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/slurm-lib.sh"
farm_test_start flight
cat >flight.txt <<'KEYS'
BREVAN-FLIGHT 1
0    0 3 16  0 3 -2  0 1 0  50 1 100  64 48
1    6 4 14  0 3 -2  0 1 0  50 1 100  64 48
2.25 CAMERA 9 6 8  0 2 -2  0 1 0  45 1 100  64 48
KEYS
mkdir one
"$BREVAN_RENDER" "$SCENE" --flight flight.txt --fps 4 -o 'one/%05d.png' --distributed --quiet
"$BREVAN_RENDER" --encode 'one/%05d.png' --fps 4 -o one.mp4 --quiet
frames=10
[ -e one/00009.png ] && [ ! -e one/00010.png ] || fail "the flight has not $frames frames"

out=$("$FARM_SLURM" "$SCENE" --flight flight.txt --fps 4 -o film.mp4 --frames-per-task 3 \
    --distributed --threads 1 --render "$BREVAN_RENDER" --checkpoint-every 1 --wait) ||
    fail "farm-slurm failed: $out"
echo "$out"
grep -qE '^farm-slurm: frames: job [0-9]+ \(tasks 0,1,2,3 of 0-3, 3 frames each, 10 in all\), encoding: job [0-9]+' <<<"$out" ||
    fail "no job ids printed"
grep -qx "farm-slurm: encoded: $PWD/film.mp4 ($frames frames)" <<<"$out" || fail "no verdict"
for k in $(seq 0 $((frames - 1))); do
    f=$(printf '%05d.png' "$k")
    cmp "one/$f" "film.farm/frames/$f" || fail "frame $k differs from brevan-render's"
done
grep -q '^farm: frames 9-9 (task 3 of 4)' film.farm/task-3.log || fail "task 3: $(cat film.farm/task-3.log)"
grep -q "10 quadros (0-9) de 64 x 48, 4 quadros por segundo" film.farm/encode.log ||
    fail "the encoding did not take every frame: $(cat film.farm/encode.log)"
# The same frames encoded the same way: the same film.
cmp one.mp4 film.mp4 || fail "the film differs from the one encoded from brevan-render's frames"
! ls film.farm/frames/*.checkpoint 2>/dev/null || fail "a checkpoint was left"
echo "ok: frames and film"

# A task that fails: frame 4's name is taken by a folder.
mkdir -p broken.farm/frames/00004.png
set +e
out=$("$FARM_SLURM" "$SCENE" --flight flight.txt --fps 4 -o broken.mp4 --dir broken.farm \
    --frames-per-task 3 --distributed --threads 1 --render "$BREVAN_RENDER" --wait 2>&1)
status=$?
set -e
echo "$out"
[ "$status" != 0 ] || fail "farm-slurm --wait reported success with a task failed"
grep -q "did not run: task 1 (FAILED) ended without frames 4-5; 8 of 10 frames done; resubmit with: scripts/farm-slurm --resubmit $PWD/broken.farm" <<<"$out" ||
    fail "the one-line report does not name the task and its frames"
[ ! -e broken.mp4 ] || fail "a film was written without every frame"
rmdir broken.farm/frames/00004.png
out=$("$FARM_SLURM" --resubmit "$PWD/broken.farm" --wait) || fail "resubmit failed: $out"
echo "$out"
grep -qE 'frames: job [0-9]+ \(tasks 1 of 0-3' <<<"$out" || fail "not only task 1 was resubmitted"
cmp one.mp4 broken.mp4 || fail "the resubmitted film differs"
echo "ok: a failed task, resubmitted"
slurm_stop
rm -rf "$WORK"
echo "1 passed, 0 failed"
