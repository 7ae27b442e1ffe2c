# A single-node Slurm of a test's own, sourced by the package tests that
# need one: munged with a fresh key, slurmctld and slurmd from a slurm.conf
# in a temporary folder, on the loopback address and ports of their own, so
# nothing else on the machine is touched. Every daemon started here is
# stopped by its process id, whatever happens.
#
# The test sets label (its messages' start) before sourcing; start_slurm
# then leaves $work (the test's folder, removed at the end), $SLURM_CONF and
# $node, and fail/skip end the test with a message.

skip() {
  echo "$label: SKIPPED: $*"
  exit 77
}
fail() {
  echo "$label: FAILED: $*" >&2
  for log in "$work"/log/* "$work"/jobs/slurm-*.out; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -20 "$log" >&2; }
  done
  exit 1
}
pids=()
stop_all() {
  # Jobs first, so that no job step outlives its slurmd; then the daemons
  # in the reverse order of their start.
  [ -f "$work/slurm.conf" ] && [ ${#pids[@]} -ge 2 ] &&
    SLURM_CONF=$work/slurm.conf timeout 10 scancel --quiet --user=root >/dev/null 2>&1
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}

# Waits, at most SECONDS, until none of the jobs is queued or running;
# a job that waits for another reason than its turn never runs here.
await_jobs() {
  local seconds=$1 jobs=$2 queued stuck
  for _ in $(seq $((seconds * 2))); do
    queued=$(squeue -h -j "$jobs" -o '%i %r' 2>/dev/null)
    [ -z "$queued" ] && return 0
    stuck=$(grep -v -E ' (None|Priority|Resources|Dependency|BeginTime|JobArrayTaskLimit)$' <<<"$queued")
    [ -z "$stuck" ] || fail "a job waits and cannot run: $stuck"
    sleep 0.5
  done
  fail "the jobs did not end within $seconds s: $queued"
}

start_slurm() {
  [ "$(id -u)" -eq 0 ] || skip "a Slurm of its own needs root (slurmd runs the jobs as their user); run as root"
  for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel; do
    command -v "$tool" >/dev/null || skip "$tool is missing (slurm-wlm and munge; scripts/setup installs them)"
  done

  work=$(mktemp -d)
  chmod 755 "$work"
  trap stop_all EXIT
  mkdir -p "$work/jobs" "$work/home" "$work/log" "$work/state" "$work/spool" "$work/munge-key" "$work/munge"
  chmod 700 "$work/munge-key"

  # A block of ports nobody listens on (the controller's, slurmd's and srun's
  # range), picked at random so that two of these tests at once do not meet.
  used=$(ss -Htan 2>/dev/null | awk '{print $4}' | sed 's/.*://' | sort -u)
  while :; do
    base=$((20000 + RANDOM % 40000))
    taken=$(seq "$base" $((base + 52)) | grep -Fx -f <(printf '%s\n' "$used"))
    [ -z "$taken" ] && break
  done
  ctld_port=$base
  slurmd_port=$((base + 1))
  srun_first=$((base + 2))
  node=$(hostname -s)
  cpus=$(nproc)

  mungekey --create --keyfile="$work/munge-key/munge.key" || fail "mungekey could not make a key"
  munged -F -f --key-file="$work/munge-key/munge.key" --socket="$work/munge/socket" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" --log-file="$work/log/munged.log" \
    >"$work/log/munged.out" 2>&1 &
  pids+=($!)

  cat >"$work/slurm.conf" <<CONF
ClusterName=sorvanel
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SrunPortRange=$srun_first-$((srun_first + 50))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=600
KillWait=5
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$node CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$work/slurm.conf

  for _ in $(seq 50); do
    [ -S "$work/munge/socket" ] && break
    sleep 0.1
  done
  [ -S "$work/munge/socket" ] || fail "munged did not start"
  slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
  pids+=($!)
  slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/log/slurmd.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 60); do
    state=$(sinfo -h -n "$node" -o %t 2>/dev/null)
    [ "$state" = idle ] && break
    sleep 0.5
  done
  [ "$state" = idle ] || fail "the node did not come up (state '$state')"
}
