#!/usr/bin/env bash
# The README's Slurm job array on a Slurm of this test's own (see
# SlurmCluster.sh). The study's tasks and then its report run as Slurm
# jobs; runs.csv must be the bytes one sorvanel-sweep process writes.
#   SlurmSweep.sh README SWEEP_PROGRAM
set -uo pipefail

readme=$(realpath "$1")
sweep=$(realpath "$2")
label="slurm sweep"
# shellcheck source=SlurmCluster.sh
. "$(dirname "$0")/SlurmCluster.sh"
start_slurm

# The two scripts as the README gives them, the study made smaller.
script() {
  awk -v start="<!-- $1" '
    index($0, start) == 1 { inside = 1; next }
    inside && /^<!--/ { exit }
    inside && /^    / { print substr($0, 5) }' "$readme"
}
script study.sh >"$work/jobs/study.sh"
script report.sh >"$work/jobs/report.sh"
grep -q '^srun sorvanel-sweep run --out "$HOME/study"' "$work/jobs/study.sh" || fail "README has no study.sh"
grep -q '^sorvanel-sweep report "$HOME/study"' "$work/jobs/report.sh" || fail "README has no report.sh"
grep -q -- '--seeds 8 ' "$work/jobs/study.sh" || fail "README's study.sh no longer has --seeds 8 to make smaller"
sed -i 's/--seeds 8 /--seeds 2 /' "$work/jobs/study.sh"
grep -q -- '--shard $((SLURM_ARRAY_TASK_ID+1))/16$' "$work/jobs/study.sh" || fail "README's study.sh has no 16 parts"
sed -i 's|TASK_ID+1))/16$|TASK_ID+1))/4|' "$work/jobs/study.sh"

# The study as the README submits it, on four tasks of one CPU each (the
# machine may have fewer than the script asks for, so its 16 parts are
# made 4), and its report after it.
export PATH="$(dirname "$sweep"):$PATH" HOME=$work/home
cd "$work/jobs"
study=$(sbatch --parsable --array=0-3 --cpus-per-task=1 study.sh) || fail "sbatch study.sh"
report=$(sbatch --parsable --dependency=afterok:"$study" report.sh) || fail "sbatch report.sh"
await_jobs 180 "$study,$report"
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
