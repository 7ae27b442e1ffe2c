#!/usr/bin/env bash
# Long runs ended the ways a shared cluster ends them, on a Slurm of this
# test's own (see SlurmCluster.sh):
#   - a run submitted with a short --time and --signal=TERM@N writes its
#     last checkpoint when the signal comes and exits 3; submitted again
#     with --resume it ends with the files of a run never stopped;
#   - a sweep's job array whose tasks are cancelled at random moments, and
#     then submitted again, gives the runs.csv one process writes.
#   SlurmSurvive.sh BATCH_PROGRAM SWEEP_PROGRAM
set -uo pipefail

batch=$(realpath "$1")
sweep=$(realpath "$2")
label="slurm survive"
# shellcheck source=SlurmCluster.sh
. "$(dirname "$0")/SlurmCluster.sh"
start_slurm
export PATH="$(dirname "$batch"):$(dirname "$sweep"):$PATH" HOME=$work/home
cd "$work/jobs"

state_of() { scontrol show job -o "$1" | grep -o 'JobState=[A-Z_]*' | cut -d= -f2; }
exit_of() { scontrol show job -o "$1" | grep -o ' ExitCode=[0-9:]*' | cut -d= -f2; }

# --- A job's time limit -----------------------------------------------------
# About 90 s of steps, under ageing so that the grid never fills and a step
# costs the same to the end: Slurm signals the job 45 s before its limit of
# one minute (and may do so up to a minute early, or only at the limit).
rate() {
  "$batch" --seed 1 --grid 201 --aging --death 1000 --steps "$1" --quiet |
    sed -n 's/^steps per second: \([0-9]*\).*/\1/p'
}
steps=$(($(rate 20000) * 90))
[ "$steps" -ge 100000 ] || steps=100000
out=$work/home
run_args="--seed 5 --grid 201 --aging --death 1000 --steps $steps --quiet --log $out/r.csv --png $out/r.png --history $out/h.csv"
cat >run.sh <<SCRIPT
#!/bin/bash
from="--checkpoint $out/r.ckpt"
[ -e $out/r.ckpt ] && from="--resume $out/r.ckpt"
srun sorvanel-batch $run_args \$from --checkpoint-every 5
SCRIPT
# The run never stopped, beside the jobs.
# shellcheck disable=SC2086
"$batch" ${run_args//$out\//$work\/one-} >"$work/log/reference.out" 2>&1 &
reference=$!
pids+=("$reference")
stopped=""
for attempt in 1 2 3; do
  job=$(sbatch --parsable --time=1 --signal=TERM@45 run.sh) || fail "sbatch run.sh"
  await_jobs 200 "$job"
  code=$(exit_of "$job")
  [ -e "$out/r.csv" ] && fail "the run ended within its time limit (ExitCode $code); it needs more steps than $steps"
  if [ "$code" = 3:0 ] && [ "$(head -c 7 "$out/r.ckpt" 2>/dev/null)" = SRVNCKP ]; then
    stopped=$job
    break
  fi
  # A signal before the program had its handlers ends it without one.
  echo "$label: attempt $attempt ended with ExitCode $code and no checkpoint; submitted again"
done
[ -n "$stopped" ] || fail "no run wrote its checkpoint and exited 3 when Slurm signalled it"
grep -q "stopped before step" slurm-"$stopped".out || fail "the stopped run did not say where it goes on"
job=$(sbatch --parsable run.sh) || fail "sbatch run.sh again"
await_jobs 300 "$job"
[ "$(state_of "$job")" = COMPLETED ] || fail "the resumed run ended as $(state_of "$job") ($(exit_of "$job"))"
[ ! -e "$out/r.ckpt" ] || fail "the finished run kept its checkpoint"
wait $reference || fail "the run never stopped"
for file in r.csv r.png h.csv; do
  cmp -s "$out/$file" "$work/one-$file" || fail "$file differs from the run never stopped"
done
echo "$label: a run stopped by its time limit and resumed ends with the files of one never stopped"

# --- A job array cancelled at random ------------------------------------------
# Runs of about 3 s each, two a task.
per_run=$(($("$batch" --seed 1 --grid 101 --steps 20000 --quiet | sed -n 's/^steps per second: \([0-9]*\).*/\1/p') * 3))
[ "$per_run" -ge 20000 ] || per_run=20000
definition="--noise 1,2,3,4 --seeds 2 --grid 101 --steps $per_run --no-stop-at-edge"
cat >tasks.sh <<SCRIPT
#!/bin/bash
srun sorvanel-sweep run --out $out/s $definition --jobs 1 --quiet --checkpoint-every 0.5 \\
  --shard \$((SLURM_ARRAY_TASK_ID+1))/4
SCRIPT
array=$(sbatch --parsable --array=0-3 --cpus-per-task=1 tasks.sh) || fail "sbatch tasks.sh"
for _ in $(seq 120); do
  [ "$(squeue -h -j "$array" -t RUNNING -o %i 2>/dev/null | wc -l)" -eq 4 ] && break
  sleep 0.5
done
sleep "$((RANDOM % 3 + 1)).$((RANDOM % 10))"
cancelled=()
for task in 0 1 2 3; do
  [ $((RANDOM % 2)) -eq 0 ] && [ ${#cancelled[@]} -lt 3 ] && cancelled+=("$task")
done
[ ${#cancelled[@]} -gt 0 ] || cancelled=($((RANDOM % 4)))
for task in "${cancelled[@]}"; do scancel "${array}_$task" || fail "scancel ${array}_$task"; done
await_jobs 300 "$array"
again=$(IFS=,; echo "${cancelled[*]}")
echo "$label: tasks $again of 4 cancelled, submitted again"
resumed=$(sbatch --parsable --array="$again" --cpus-per-task=1 tasks.sh) || fail "sbatch tasks.sh again"
await_jobs 300 "$resumed"
for task in "${cancelled[@]}"; do
  [ "$(state_of "${resumed}_$task")" = COMPLETED ] || fail "task $task ended as $(state_of "${resumed}_$task")"
done
"$sweep" report "$out/s" >"$work/log/report.out" 2>&1 || fail "the report: $(cat "$work/log/report.out")"
# shellcheck disable=SC2086
"$sweep" run --out "$work/one" $definition --quiet >"$work/log/one.out" 2>&1 || fail "the one-process sweep"
cmp "$work/one/runs.csv" "$out/s/runs.csv" || fail "runs.csv differs from one process's"
left=$(find "$out/s" -name '.*' -type f ! -name '*.lock')
[ -z "$left" ] || fail "temporaries left: $left"
echo "$label: a job array cancelled and submitted again gives the runs.csv of one process"
