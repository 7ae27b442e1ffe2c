#!/usr/bin/env bash
# The README's Slurm job array on a Slurm of this test's own: munged with a
# fresh key, slurmctld and slurmd from a slurm.conf in a temporary folder,
# on the loopback address and ports of their own, so nothing else on the
# machine is touched. The study's tasks and then its report run as Slurm
# jobs; runs.csv must be the bytes one sorvanel-sweep process writes. Every
# daemon started here is stopped by its process id, whatever happens.
#   SlurmSweep.sh README SWEEP_PROGRAM
set -uo pipefail

readme=$(realpath "$1")
sweep=$(realpath "$2")
skip() {
  echo "slurm sweep: SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "a Slurm of its own needs root (slurmd runs the jobs as their user); run as root"
for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel; do
  command -v "$tool" >/dev/null || skip "$tool is missing (slurm-wlm and munge; scripts/setup installs them)"
done

work=$(mktemp -d)
chmod 755 "$work"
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
trap stop_all EXIT
fail() {
  echo "slurm sweep: FAILED: $*" >&2
  for log in "$work"/log/* "$work"/jobs/slurm-*.out; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -20 "$log" >&2; }
  done
  exit 1
}

# The two scripts as the README gives them, the study made smaller.
script() {
  awk -v start="<!-- $1" '
    index($0, start) == 1 { inside = 1; next }
    inside && /^<!--/ { exit }
    inside && /^    / { print substr($0, 5) }' "$readme"
}
mkdir -p "$work/jobs" "$work/home" "$work/log" "$work/state" "$work/spool" "$work/munge-key" "$work/munge"
chmod 700 "$work/munge-key"
script study.sh >"$work/jobs/study.sh"
script report.sh >"$work/jobs/report.sh"
grep -q '^srun sorvanel-sweep run --out "$HOME/study"' "$work/jobs/study.sh" || fail "README has no study.sh"
grep -q '^sorvanel-sweep report "$HOME/study"' "$work/jobs/report.sh" || fail "README has no report.sh"
grep -q -- '--seeds 8 ' "$work/jobs/study.sh" || fail "README's study.sh no longer has --seeds 8 to make smaller"
sed -i 's/--seeds 8 /--seeds 2 /' "$work/jobs/study.sh"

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

# The study as the README submits it, on four tasks of one CPU each (the
# machine may have fewer than the script asks for), and its report after it.
export PATH="$(dirname "$sweep"):$PATH" HOME=$work/home
cd "$work/jobs"
study=$(sbatch --parsable --array=0-3 --cpus-per-task=1 study.sh) || fail "sbatch study.sh"
report=$(sbatch --parsable --dependency=afterok:"$study" report.sh) || fail "sbatch report.sh"
# A job that waits for another reason than its turn never runs here.
for _ in $(seq 360); do
  queued=$(squeue -h -j "$study,$report" -o '%i %r' 2>/dev/null)
  [ -z "$queued" ] && break
  stuck=$(grep -v -E ' (None|Priority|Resources|Dependency)$' <<<"$queued")
  [ -z "$stuck" ] || fail "a job waits and cannot run: $stuck"
  sleep 0.5
done
[ -z "$queued" ] || fail "the jobs did not end within three minutes: $queued"
states=$(scontrol show job -o "$study" | grep -o 'JobState=[A-Z_]*' | sort | uniq -c | tr -s ' ')
[ "$states" = " 4 JobState=COMPLETED" ] || fail "the study's tasks ended as: $states"
scontrol show job -o "$report" | grep -q 'JobState=COMPLETED' || fail "the report job did not complete"
[ -s "$work/home/study/dimension.png" ] || fail "the report wrote no plot"
for part in 1 2 3 4; do
  [ -s "$work/home/study/runs-$part-of-4.csv" ] || fail "task $part left no rows"
done

# One process, the same definition: the same bytes.
definition=$(tr -d '\\\n' <study.sh | sed -n 's/.*srun sorvanel-sweep run --out "$HOME\/study" \(.*\) --jobs .*/\1/p')
[ -n "$definition" ] || fail "no definition in study.sh"
# shellcheck disable=SC2086
"$sweep" run --out "$work/one" $definition --quiet >"$work/log/one.out" 2>&1 || fail "the one-process sweep"
cmp "$work/one/runs.csv" "$work/home/study/runs.csv" || fail "runs.csv differs from one process's"
echo "slurm sweep: $(($(wc -l <"$work/one/runs.csv") - 1)) runs in four Slurm tasks, runs.csv as one process's"
