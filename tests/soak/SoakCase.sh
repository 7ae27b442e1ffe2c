#!/usr/bin/env bash
# One soak case: the batch runner and soak_check run the same parameters and
# seed side by side; both must finish cleanly (no sanitizer report, exit 0),
# soak_check's per-tick invariants must hold, and the batch runner's log must
# equal the log of the checked replay byte for byte.
#
# usage: SoakCase.sh BATCH CHECK WORKDIR NAME STEPS OPTIONS...
# OPTIONS are the batch runner's model options; --expect-full (the grid must
# fill up) goes to soak_check alone.
set -uo pipefail

batch=$1 check=$2 work=$3 name=$4 steps=$5
shift 5
options=() extra=()
for a in "$@"; do
  if [ "$a" = --expect-full ]; then extra+=("$a"); else options+=("$a"); fi
done

mkdir -p "$work"
rm -f "$work/$name".*
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

"$batch" --steps "$steps" --seed 1 --quiet --log "$work/$name.batch.csv" "${options[@]}" \
  >"$work/$name.batch.out" 2>"$work/$name.batch.err" &
bpid=$!
"$check" --steps "$steps" --seed 1 --log "$work/$name.check.csv" "${extra[@]}" "${options[@]}" \
  >"$work/$name.check.out" 2>"$work/$name.check.err"
crc=$?
wait "$bpid"
brc=$?

fail=0
report() { echo "soak $name: $*" >&2; fail=1; }
[ "$brc" -eq 0 ] || report "sorvanel-batch exited with $brc"
[ "$crc" -eq 0 ] || report "soak_check exited with $crc"
for f in "$work/$name.batch.err" "$work/$name.check.err"; do
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ' "$f"; then
    report "sanitizer report in $(basename "$f")"
  fi
done
grep -qx "steps run: $steps" "$work/$name.batch.out" || report "the batch runner did not report $steps steps"
if [ "$fail" -eq 0 ] && ! cmp -s "$work/$name.batch.csv" "$work/$name.check.csv"; then
  report "the batch log differs from the checked replay"
  cmp "$work/$name.batch.csv" "$work/$name.check.csv" >&2
fi
if [ "$fail" -ne 0 ]; then
  for f in "$work/$name".{batch,check}.{out,err}; do
    [ -s "$f" ] && { echo "--- $(basename "$f")" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
fi
cat "$work/$name.check.out"
# The logs of long runs are large; only a failing case keeps them.
rm -f "$work/$name".*.csv
