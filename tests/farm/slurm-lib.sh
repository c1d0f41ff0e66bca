# tests/farm/slurm-lib.sh: a real one-machine Slurm cluster (munge, slurmctld, slurmd) for
# the farm tests, started in a folder of the test's own and stopped by process id. Sourced by
# the test scripts, which call slurm_start first; a cluster that cannot start fails the test
# with the reason (never a silent pass).
#
# Needs root (slurmd runs jobs as their users) and Debian's slurm-wlm and munge
# (scripts/install-deps). Exports SLURM_CONF for the clients the test runs.

# This folder: the farm tests' scenes are here.
SLURM_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Fails the test with one line.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# How long a wait for a state (a daemon up, a job in a state, a file written) goes on before
# the test fails: only a real fault takes it, so it is generous (a loaded machine can be many
# times slower than an idle one).
FARM_WAIT=${FARM_WAIT:-300}

# Waits up to $1 seconds for the command in the other arguments to succeed.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.2
    done
}

SLURM_STARTED_MUNGE=""

# Starts the cluster in $1 (made if missing) with $2 CPUs on its one node (default 2).
slurm_start() {
    SLURM_DIR=$1
    local cpus=${2:-2}
    [ "$(id -u)" = 0 ] || fail "Slurm tests need root (slurmd runs the jobs); run them as root"
    for tool in slurmctld slurmd sbatch scontrol sinfo squeue munged munge unmunge; do
        command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] ||
            fail "$tool is missing: scripts/install-deps installs slurm-wlm and munge"
    done
    mkdir -p "$SLURM_DIR/spool" "$SLURM_DIR/state"
    # The ports are fixed, so one cluster at a time on this machine, whichever checkout or
    # build folder the test runs from: wait for the others' turn (the lock goes with this
    # shell; the daemons are started without it).
    exec {SLURM_LOCK_FD}>/tmp/brevan-slurm.lock
    flock -w 3600 "$SLURM_LOCK_FD" || fail "another Slurm test held /tmp/brevan-slurm.lock for an hour"
    # Another cluster of these tests still up would own the fixed ports.
    if ss -ltn 2>/dev/null | grep -qE ':(6817|6818)\b'; then
        fail "ports 6817/6818 are taken: another Slurm is running on this machine"
    fi
    if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
        [ -r /etc/munge/munge.key ] || fail "no /etc/munge/munge.key (the munge package makes it)"
        mkdir -p /run/munge && chown munge:munge /run/munge
        # A pid file left by a munged that is gone would stop a new one.
        rm -f /run/munge/munged.pid
        su -s /bin/sh munge -c /usr/sbin/munged {SLURM_LOCK_FD}>&- 2>"$SLURM_DIR/munged.err" ||
            fail "munged did not start: $(head -c 300 "$SLURM_DIR/munged.err")"
        wait_for "$FARM_WAIT" test -s /run/munge/munged.pid || fail "munged wrote no pid file"
        SLURM_STARTED_MUNGE=$(cat /run/munge/munged.pid)
        wait_for "$FARM_WAIT" sh -c 'munge -n | unmunge' || fail "munge does not answer"
    fi
    cat >"$SLURM_DIR/slurm.conf" <<EOF
ClusterName=brevantest
SlurmctldHost=localhost
AuthType=auth/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
ReturnToService=2
SlurmUser=root
SlurmctldPidFile=$SLURM_DIR/slurmctld.pid
SlurmdPidFile=$SLURM_DIR/slurmd.pid
SlurmdSpoolDir=$SLURM_DIR/spool
StateSaveLocation=$SLURM_DIR/state
SlurmctldLogFile=$SLURM_DIR/slurmctld.log
SlurmdLogFile=$SLURM_DIR/slurmd.log
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
KillWait=10
MinJobAge=600
NodeName=localhost CPUs=$cpus RealMemory=4000 State=UNKNOWN
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF=$SLURM_DIR/slurm.conf
    trap slurm_stop EXIT
    slurmctld {SLURM_LOCK_FD}>&- || fail "slurmctld did not start: $(tail -3 "$SLURM_DIR/slurmctld.log" 2>/dev/null)"
    slurmd -N localhost {SLURM_LOCK_FD}>&- || fail "slurmd did not start: $(tail -3 "$SLURM_DIR/slurmd.log" 2>/dev/null)"
    wait_for "$FARM_WAIT" sh -c 'sinfo -h -N -o %t | grep -qx idle' ||
        fail "the node did not become idle: $(sinfo -h -N -o '%t %E' 2>&1 | head -1); $(tail -3 "$SLURM_DIR/slurmctld.log")"
}

# Stops what slurm_start started, by process id.
slurm_stop() {
    local pid
    if [ -n "${SLURM_CONF:-}" ]; then
        scontrol shutdown >/dev/null 2>&1 || true
        for f in slurmctld.pid slurmd.pid; do
            pid=$(cat "$SLURM_DIR/$f" 2>/dev/null || true)
            [ -n "$pid" ] || continue
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
        done
    fi
    if [ -n "$SLURM_STARTED_MUNGE" ]; then
        kill "$SLURM_STARTED_MUNGE" 2>/dev/null || true
        SLURM_STARTED_MUNGE=""
    fi
    unset SLURM_CONF
}

# The state of a job or task, as scontrol tells it (PENDING, RUNNING, COMPLETED, ...).
job_state() {
    scontrol show job "$1" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -1
}

# Waits until job $1 is in one of the states $2 (a regular expression).
wait_state() {
    wait_for "$FARM_WAIT" sh -c "scontrol show job '$1' | grep -qE 'JobState=($2) '"
}

# The rows checkpoint $1 holds (empty while there is none).
checkpoint_rows() {
    "$BREVAN_RENDER" --info "$1" 2>/dev/null | sed -n 's/^linhas: \([0-9]*\).*/\1/p'
}

# Waits until checkpoint $1 holds at least $2 rows: its task is tracing.
wait_checkpoint_rows() {
    local file=$1 n=$2
    rows_at_least() { [ "$(checkpoint_rows "$file")" -ge "$n" ] 2>/dev/null; }
    wait_for "$FARM_WAIT" rows_at_least
}

# The start of every farm test on Slurm: the programs given (BREVAN_RENDER, FARM_SLURM), a
# work folder $WORK of its own, /tmp/brevan-farm-$1-XXXXXX (left behind with its logs when the
# test fails), the cluster started in it, and the working directory there. $SCENE is the
# floor scene the tests render.
farm_test_start() {
    : "${BREVAN_RENDER:?}" "${FARM_SLURM:?}"
    WORK=$(mktemp -d "/tmp/brevan-farm-$1-XXXXXX")
    slurm_start "$WORK/cluster"
    SCENE=$SLURM_LIB_DIR/floor.rt4
    cd "$WORK"
}

# In the background, the one-process picture one.tga ($reference) and farm-slurm --wait of
# 4 shards with a checkpoint every $1 seconds ($waiter, its output in wait.out); the other
# arguments are the render options of both. Returns once the array's job id ($job) is known.
farm_start_watched() {
    local every=$1
    shift
    "$BREVAN_RENDER" "$SCENE" -o one.tga --threads 2 --quiet "$@" &
    reference=$!
    "$FARM_SLURM" "$SCENE" --shards 4 -o farm.tga --threads 1 --render "$BREVAN_RENDER" \
        --checkpoint-every "$every" --wait "$@" >wait.out 2>&1 &
    waiter=$!
    wait_for "$FARM_WAIT" grep -q 'shards: job' wait.out || fail "no job ids: $(cat wait.out)"
    job=$(sed -n 's/.*shards: job \([0-9]*\).*/\1/p' wait.out)
}
