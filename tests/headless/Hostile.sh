#!/usr/bin/env bash
# Hostile conditions for a headless program's promises: a bad argument gets
# exit 2, one line and no file; a failed run exits 1 and discards its files;
# an earlier file of the same name is never lost; signals leave no temporary
# file. One row per case; CTest runs each row as a test of its own.
#
#   Hostile.sh batch TOOL ROW [sanitized]     sorvanel-batch, rows row_ROW
#   Hostile.sh sweep TOOL ROW [sanitized]     sorvanel-sweep, rows row_sweep_ROW
#
# Rows that need root (a tmpfs, another user) skip without it, saying so;
# rows that limit memory or threads skip under the sanitizers, whose own
# reservations and threads those limits would break.
set -u
kind=$1 tool=$2 row=$3 sanitized=${4:-}
case $kind in
  batch) function=row_$row ;;
  sweep) function=row_sweep_$row ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac

work=$(mktemp -d)
cleanup() {
  if [ -n "$(findmnt -n -o TARGET "$work/full" 2>/dev/null)" ]; then umount "$work/full"; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
mkdir out

fail() { echo "FAIL [$row]: $*" >&2; exit 1; }
skip() { echo "SKIP [$row]: $*"; exit 77; }
need_root() { [ "$(id -u)" -eq 0 ] || skip "needs root ($1)"; }
not_sanitized() { [ -z "$sanitized" ] || skip "not under the sanitizers ($1)"; }
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# Hidden temporary files left anywhere under a folder.
leftovers() { find "$1" -name '.*' -type f 2>/dev/null; }
expect_no_leftovers() {
  local left
  left=$(leftovers "${1:-$work}")
  [ -z "$left" ] || fail "temporary files left: $left"
}
# Runs the tool; sets rc, and keeps stdout and stderr in files.
run() { "$tool" "$@" >stdout 2>stderr; rc=$?; }
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit $rc, expected $1; stderr: $(cat stderr)"; }
expect_one_line() {
  [ "$(wc -l <stderr)" -eq 1 ] || fail "stderr is not one line: $(cat -A stderr)"
  [ -z "$2" ] || grep -qF -- "$2" stderr || fail "stderr lacks '$2': $(cat stderr)"
}
expect_content() { [ "$(cat "$1")" = "$2" ] || fail "$1 changed: $(head -c 200 "$1")"; }
# Waits until the run has made its temporary files under a folder.
await_temporaries() {
  for _ in $(seq 200); do [ -n "$(leftovers "$1")" ] && return; sleep 0.02; done
  fail "no temporary file appeared"
}

row_long_file_name() {
  # 256 bytes, one more than a name may have: refused before the run, which
  # would otherwise take minutes.
  local name
  name=$(printf 'a%.0s' $(seq 252)).png
  SECONDS=0
  run --steps 2000000 --quiet --png "out/$name"
  expect_rc 2
  expect_one_line x "File name too long"
  [ "$SECONDS" -lt 20 ] || fail "refused only after $SECONDS s"
  [ -z "$(ls -A out)" ] || fail "files made: $(ls -A out)"
}

row_sticky_folder() {
  need_root "another user's file in a sticky folder"
  chmod 755 . && mkdir sticky && chmod 1777 sticky
  echo theirs >sticky/f.png && chmod 666 sticky/f.png
  SECONDS=0
  as_nobody "$tool" --steps 2000000 --quiet --png sticky/f.png >stdout 2>stderr
  rc=$?
  expect_rc 2
  expect_one_line x "sticky"
  [ "$SECONDS" -lt 20 ] || fail "refused only after $SECONDS s"
  expect_content sticky/f.png theirs
  expect_no_leftovers
}

row_disk_full_at_commit() {
  need_root "a small tmpfs"
  # Three pages: the earlier curve takes one (the earlier log is empty), the
  # new log two as it is written during the run; the new curve, small
  # enough to wait in its buffer, finds no room when it is flushed at the end.
  mkdir full && mount -t tmpfs -o size=12k tmpfs full || skip "cannot mount a tmpfs here"
  : >full/l.csv && echo old >full/c.csv
  run --steps 400 --seed 1 --quiet --log full/l.csv --curve full/c.csv
  expect_rc 1
  expect_one_line x "No space left on device"
  expect_content full/l.csv ""
  expect_content full/c.csv old
  expect_no_leftovers full
}

# A checkpoint's temporaries of one name, its lock aside.
temporaries_of() { find "$1" -maxdepth 1 -name ".$2.*" ! -name "*.lock" -type f 2>/dev/null | wc -l; }
# Waits, at most some seconds, until a command succeeds.
await() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 50))); do "$@" && return 0; sleep 0.02; done
  return 1
}
is_checkpoint() { [ "$(head -c 7 "$1" 2>/dev/null)" = SRVNCKP ]; }

row_checkpoint_disk_full() {
  need_root "a small tmpfs"
  # The checkpoint on a full disk, the run's outputs elsewhere.
  mkdir full && mount -t tmpfs -o size=4m tmpfs full || skip "cannot mount a tmpfs here"
  echo old >full/c.ckpt
  dd if=/dev/zero of=full/filler bs=64k 2>/dev/null
  local args=(--seed 3 --grid 201 --steps 100000 --quiet --png out/p.png)
  # Attempts a second and a half apart, so that the look for a temporary
  # below falls between two of them, not into the next one's writing.
  "$tool" "${args[@]}" --checkpoint full/c.ckpt --checkpoint-every 1.5 >stdout 2>stderr &
  local pid=$!
  await 60 grep -q "No space left on device" stderr || { kill -9 $pid; fail "no checkpoint failed: $(cat stderr)"; }
  sleep 0.2
  # Each failure one line, the earlier checkpoint whole, no temporary of it left.
  grep -qv "cannot write 'full/c.ckpt': No space left on device; the earlier checkpoint stays, and the run goes on" \
    stderr && { kill -9 $pid; fail "another message: $(cat stderr)"; }
  expect_content full/c.ckpt old
  [ "$(temporaries_of full c.ckpt)" -eq 0 ] || { kill -9 $pid; fail "a temporary of the checkpoint stayed"; }
  # Room again: the next checkpoint is written, and the run goes on from it.
  rm full/filler
  await 60 is_checkpoint full/c.ckpt || { kill -9 $pid; fail "no checkpoint once there was room"; }
  kill -TERM $pid
  wait $pid
  rc=$?
  expect_rc 3
  is_checkpoint full/c.ckpt || fail "the last checkpoint is not one"
  run "${args[@]}" --resume full/c.ckpt
  expect_rc 0
  mv out/p.png resumed.png
  run "${args[@]}"
  expect_rc 0
  cmp -s out/p.png resumed.png || fail "the resumed run's picture is not the uninterrupted run's"
  [ ! -e full/c.ckpt ] || fail "the finished run kept its checkpoint"
  expect_no_leftovers
}

row_killed_again_and_again() {
  # SIGKILL leaves the temporaries of the outputs and of a checkpoint being
  # written; each start removes those of the run before, so that no more
  # than one of a name is ever left, and the run ends as if never stopped.
  local args=(--seed 4 --grid 101 --steps 150000 --quiet --log out/l.csv --png out/p.png)
  "$tool" --seed 4 --grid 101 --steps 150000 --quiet --log ref.csv --png ref.png || fail "the uninterrupted run"
  local kills=0 writing=0 removed=0 name
  while [ $kills -lt 20 ] || { [ $writing -lt 3 ] && [ $kills -lt 60 ]; }; do
    local from=(--checkpoint out/c.ckpt)
    [ -e out/c.ckpt ] && from=(--resume out/c.ckpt)
    "$tool" "${args[@]}" "${from[@]}" --checkpoint-every 0.01 >stdout 2>stderr &
    local pid=$!
    sleep "0.$((RANDOM % 25 + 5))"
    kill -9 $pid 2>/dev/null
    wait $pid
    rc=$?
    grep -q "removed .* temporary file" stderr && removed=$((removed + 1))
    [ $rc -eq 0 ] && break
    [ $rc -eq 137 ] || fail "exit $rc: $(cat stderr)"
    kills=$((kills + 1))
    [ "$(temporaries_of out c.ckpt)" -gt 0 ] && writing=$((writing + 1))
    for name in c.ckpt l.csv p.png; do
      [ "$(temporaries_of out $name)" -le 1 ] || fail "after $kills kills: $(ls -A out)"
    done
  done
  [ $removed -gt 0 ] || fail "no start said it removed what a killed run left"
  if [ $rc -ne 0 ]; then
    run "${args[@]}" --resume out/c.ckpt
    expect_rc 0
  fi
  cmp -s out/l.csv ref.csv || fail "the log differs from the uninterrupted run's"
  cmp -s out/p.png ref.png || fail "the picture differs from the uninterrupted run's"
  expect_no_leftovers out
  echo "killed $kills times, $writing of them while a checkpoint was written"
}

row_target_becomes_a_folder() {
  echo old >out/l.csv && echo old >out/c.csv
  # Long enough to be in flight, on a fast machine under load, when its
  # target turns into a folder.
  "$tool" --steps 30000 --seed 1 --quiet --log out/l.csv --curve out/c.csv --png out/p.png >stdout 2>stderr &
  local pid=$!
  await_temporaries out
  rm out/c.csv && mkdir out/c.csv
  wait $pid
  rc=$?
  expect_rc 1
  expect_one_line x "c.csv"
  expect_content out/l.csv old
  [ ! -e out/p.png ] || fail "the picture of a failed run was kept"
  expect_no_leftovers
}

row_paths_without_a_file_name() {
  local before
  touch stdout stderr
  before=$(ls -A .)
  for runs in 1 2; do
    for path in . .. out/ out/. out/..; do
      run --runs $runs --steps 1 --seed 7 --png "$path"
      expect_rc 2
      expect_one_line x "names no file"
    done
  done
  [ "$(ls -A .)" = "$before" ] || fail "files made: $(ls -A .)"
  [ -z "$(ls -A out)" ] || fail "files made in out/: $(ls -A out)"
}

row_control_characters() {
  run --noise $'a\nb'
  expect_rc 2
  expect_one_line x "'a\\nb'"
  run --steps 1 --log $'no\nsuch/\tfolder/l.csv'
  expect_rc 2
  expect_one_line x "no\\nsuch/\\tfolder"
  run $'--bad\x1b[31m'
  expect_rc 2
  expect_one_line x "\\x1b[31m"
}

row_interrupt_while_creating_files() {
  # The files are made before the first step; an interrupt at any moment
  # of that must leave none of them behind.
  mkdir many
  for delay in 0.01 0.02 0.03 0.05 0.07 0.1 0.12 0.15 0.2 0.25 0.3 0.4; do
    "$tool" --steps 0 --runs 10000 --seed 0 --quiet --log many/l.csv --curve many/c.csv >/dev/null 2>&1 &
    local pid=$!
    sleep $delay
    kill -INT $pid 2>/dev/null
    wait $pid
    expect_no_leftovers many
    find many -type f -delete
  done
}

row_special_targets() {
  # Devices are written, not replaced. Root gets device nodes of its own, so
  # that a broken build cannot replace the system's; anyone else cannot
  # replace /dev/null anyway.
  local null=/dev/null full=/dev/full devices=yes
  if [ "$(id -u)" -eq 0 ]; then
    null=$work/null full=$work/full-device
    if ! { mknod -m 666 "$null" c 1 3 && mknod -m 666 "$full" c 1 7; } 2>/dev/null; then
      echo "note [$row]: cannot make device nodes here; the device cases are left out"
      devices=
    fi
  fi
  if [ -n "$devices" ]; then
    run --steps 5 --seed 1 --log "$null"
    expect_rc 0
    [ -c "$null" ] || fail "$null is no longer a device"
    run --steps 5 --seed 1 --log "$full"
    expect_rc 1
    expect_one_line x "No space left on device"
    [ -c "$full" ] || fail "$full is no longer a device"
  fi
  # A link to /proc/self/fd/1, as /dev/stdout is, stands for the
  # descriptor, wherever it goes.
  ln -s /proc/self/fd/1 stdout-link
  "$tool" --steps 3 --seed 1 --log stdout-link >both 2>stderr
  rc=$?
  expect_rc 0
  [ "$(head -n 1 both)" = "step,x,y,developed,parent_x,parent_y" ] || fail "the log did not go to standard output: $(head -n 3 both)"
  grep -q '^seed: 1$' both || fail "the summary is missing beside the log"
  [ -L stdout-link ] || fail "the link to standard output was replaced"
  # A FIFO is written to its reader.
  mkfifo fifo
  cat fifo >from-fifo &
  local reader=$!
  run --steps 3 --seed 1 --log fifo
  wait $reader
  expect_rc 0
  [ -p fifo ] || fail "the FIFO was replaced"
  [ "$(wc -l <from-fifo)" -eq 4 ] || fail "the FIFO's reader got: $(cat from-fifo)"
  # A symbolic link is followed: the file it names is replaced, the link stays.
  echo old >out/real.csv && ln -s real.csv out/link.csv
  run --steps 3 --seed 1 --log out/link.csv
  expect_rc 0
  [ -L out/link.csv ] || fail "the link was replaced by a file"
  [ "$(wc -l <out/real.csv)" -eq 4 ] || fail "the link's target does not hold the log"
  expect_no_leftovers
}

# Every log line is CSV: nothing meant for the terminal landed in it.
expect_pure_logs() {
  local f
  for f in out/l-*.csv; do
    [ -e "$f" ] || fail "no log was written"
    if grep -qvE '^(step,x,y,developed,parent_x,parent_y|[0-9]+,[0-9]*,[0-9]*,[0-9]+,[0-9]*,[0-9]*)$' "$f"; then
      fail "$f holds other output: $(grep -vE '^(step,x,y,developed,parent_x,parent_y|[0-9]+,[0-9]*,[0-9]*,[0-9]+,[0-9]*,[0-9]*)$' "$f" | head -3)"
    fi
  done
}

row_closed_standard_output() {
  "$tool" --runs 6 --steps 50 --seed 1 --quiet --log out/l.csv >&- 2>stderr
  rc=$?
  expect_rc 0
  expect_pure_logs
  [ "$(ls out | wc -l)" -eq 6 ] || fail "logs: $(ls out)"
}

row_closed_standard_error() {
  # One run fails at the end, so a message is printed while other runs'
  # logs are open.
  "$tool" --runs 6 --steps 1500 --seed 1 --quiet --log out/l.csv --png out/p.png >stdout 2>&- &
  local pid=$!
  await_temporaries out
  mkdir out/p-1.png
  wait $pid
  rc=$?
  expect_rc 1
  expect_pure_logs
  [ ! -e out/l-1.csv ] || fail "the failed run's log was kept"
  expect_no_leftovers
}

row_no_thread() {
  need_root "a process limit for another user"
  not_sanitized "thread limit"
  chmod 755 . && chmod 777 out
  # exec: the limit counts the user's processes, and the shell is one.
  as_nobody bash -c "ulimit -u 1; exec '$tool' --runs 2 --steps 50 --seed 1 --quiet --log out/l.csv" >stdout 2>stderr
  rc=$?
  [ "$rc" -eq 0 ] || { expect_rc 1; expect_one_line x ""; }
  [ "$rc" -ne 0 ] || [ "$(ls out | wc -l)" -eq 2 ] || fail "logs: $(ls out)"
  expect_no_leftovers
}

row_out_of_memory() {
  not_sanitized "address space limit"
  # The program starts in 10 MB of address space, and its first grid fits
  # in what is left; without noise the cluster shoots out in a line, and
  # the grid that grows with it soon needs more than 40 MB.
  (ulimit -v 40000 && exec timeout 60 "$tool" --grid auto --noise 0 --sphere 100 --steps 50000 --seed 1 --quiet \
    --png out/p.png) >stdout 2>stderr
  rc=$?
  [ "$rc" -ne 124 ] || fail "the program hung"
  expect_rc 1
  expect_one_line x "out of memory"
  expect_no_leftovers
}

row_memory_refused() {
  not_sanitized "address space limit"
  # A grid whose memory cannot be had is refused before the first step.
  (ulimit -v 40000 && exec timeout 60 "$tool" --grid 2001 --steps 10 --seed 1 --quiet --png out/p.png) \
    >stdout 2>stderr
  rc=$?
  expect_rc 2
  [ ! -e out/p.png ] || fail "a picture was written"
  expect_one_line x "--grid 2001: the run needs about"
  expect_no_leftovers
}

# ---------------------------------------------------------------------------
# The sweep shares the writing code; the same promises hold for it.

sweep_small=(--noise 1,2 --seeds 3 --grid 61 --steps 200 --no-stop-at-edge --jobs 2 --quiet)

# Every line of a row table is whole: the header, or 22 fields (with the model column).
expect_whole_rows() {
  local f
  for f in "$1"/runs-*.csv; do
    [ -e "$f" ] || continue
    [ -z "$(tail -c 1 "$f")" ] || fail "$f ends in half a line"
    if awk -F, 'NR == 1 { if ($1 != "index") exit 1; next } NF != 23 { exit 1 }' "$f"; then :; else
      fail "$f holds a line that is not a row: $(cat "$f")"
    fi
  done
}

row_sweep_bad_paths() {
  local name
  name=$(printf 'a%.0s' $(seq 256))
  for out in "$name" "out/$name/deeper" /proc/version/sweep; do
    run run --out "$out" "${sweep_small[@]}"
    expect_rc 2
    expect_one_line x "--out"
  done
  if [ "$(id -u)" -eq 0 ]; then
    mkdir ro && mount -t tmpfs -o size=64k,ro tmpfs ro || skip "cannot mount a read-only tmpfs here"
    run run --out ro/sweep "${sweep_small[@]}"
    umount ro
  else
    mkdir ro && chmod 555 ro
    run run --out ro/sweep "${sweep_small[@]}"
  fi
  expect_rc 2
  expect_one_line x "ro/sweep"
  [ -z "$(ls -A out)" ] || fail "files made: $(ls -A out)"
}

row_sweep_control_characters() {
  run run --out out/s --noise $'1,a
b'
  expect_rc 2
  expect_one_line x "'a\nb'"
  run run --out $'out/no
such/s' --steps 5 --grid 101,$'5	'
  expect_rc 2
  expect_one_line x "\t"
  [ -z "$(ls -A out)" ] || fail "files made: $(ls -A out)"
}

row_sweep_disk_full() {
  need_root "a small tmpfs"
  # Room for the definition and the rows, not for the plots.
  mkdir full && mount -t tmpfs -o size=32k tmpfs full || skip "cannot mount a tmpfs here"
  run run --out full/s "${sweep_small[@]}"
  expect_rc 1
  grep -q "No space left on device" stderr || fail "the cause is not named: $(cat stderr)"
  expect_whole_rows full/s
  expect_no_leftovers full
}

row_sweep_interrupt() {
  local delay
  for delay in 0.05 0.1 0.2 0.3 0.5 0.8; do
    rm -rf out/s
    "$tool" run --out out/s --noise 1,2,3 --seeds 4 --grid 101 --steps 1500 --no-stop-at-edge --jobs 2 --quiet       >/dev/null 2>&1 &
    local pid=$!
    sleep $delay
    kill -INT $pid 2>/dev/null
    wait $pid
    expect_no_leftovers out
    expect_whole_rows out/s
  done
}

row_sweep_closed_standard_output() {
  "$tool" run --out out/s "${sweep_small[@]}" >&- 2>stderr
  rc=$?
  expect_rc 0
  expect_whole_rows out/s
  [ "$(wc -l <out/s/runs.csv)" -eq 7 ] || fail "runs.csv: $(cat out/s/runs.csv)"
}

row_sweep_closed_standard_error() {
  "$tool" run --out out/s "${sweep_small[@]}" >stdout 2>&-
  rc=$?
  expect_rc 0
  expect_whole_rows out/s
  [ "$(wc -l <out/s/runs.csv)" -eq 7 ] || fail "runs.csv: $(cat out/s/runs.csv)"
  # A failure while stderr is closed: its message goes nowhere, not into a table.
  "$tool" run --out out/s --noise 9 "${sweep_small[@]:2}" >stdout 2>&-
  rc=$?
  expect_rc 2
  expect_whole_rows out/s
}

declare -F "$function" >/dev/null || { echo "unknown row $row" >&2; exit 2; }
"$function"
echo "PASS [$kind $row]"
