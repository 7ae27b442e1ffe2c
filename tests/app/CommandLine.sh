#!/usr/bin/env bash
# The window's command line as a script meets it, without a display: help
# and version on standard output with exit 0; a bad value gets exactly one
# line on standard error, nothing on standard output and exit 2; no display
# gets a message and exit 1 instead of a crash.
#   CommandLine.sh PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "command line: FAILED: $*" >&2
  failures=$((failures + 1))
}

# run EXPECTED_STATUS ARGS...: runs the program without a display.
run() {
  local expected=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  [ "$status" -eq "$expected" ] || fail "$* exited $status, not $expected: $(cat "$work/err")"
}

run 0 --help
grep -q '^usage: sorvanel \[--seed N\]' "$work/out" || fail "--help shows no usage"
grep -q -- '--interval MS' "$work/out" || fail "--help does not name --interval"
[ -s "$work/err" ] && fail "--help wrote to standard error"

run 0 --version
grep -qx 'sorvanel [0-9][0-9.]*' "$work/out" || fail "--version printed '$(cat "$work/out")'"

# One row a case: the arguments (tab between them) and the message.
while IFS='|' read -r arguments message; do
  [ -z "$arguments" ] && continue
  IFS=$'\t' read -r -a args <<<"$arguments"
  run 2 "${args[@]}"
  [ -s "$work/out" ] && fail "${args[*]}: something on standard output"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "${args[*]}: not one line on standard error: $(cat "$work/err")"
  [ "$(cat "$work/err")" = "sorvanel: $message" ] || fail "${args[*]}: said '$(cat "$work/err")'"
done <<'CASES'
--seed	x|--seed: 'x' is not a seed from 0 to 4294967295
--seed	4294967296|--seed: '4294967296' is not a seed from 0 to 4294967295
--noise	abc|--noise: 'abc' is not a valid floating point value
--noise	1e99999|--noise: '1e99999' is not a valid floating point value
--sphere	1.5|--sphere: '1.5' is not a valid integer value
--death=|--death: '' is not a valid integer value
--interval	-1|--interval: '-1' is not an interval from 0 to 3600000 milliseconds
--death|--death needs a value
--aging=yes|--aging takes no value
--frames	3|unknown option '--frames' (--help lists the options)
--grid	auto|unknown option '--grid' (--help lists the options)
growth.png|unexpected argument 'growth.png' (--help lists the options)
CASES

# A text with a line break still gives one line.
run 2 --noise $'1\n2'
[ "$(cat "$work/err")" = "sorvanel: --noise: '1\\n2' is not a valid floating point value" ] ||
  fail "a line break in a text: '$(cat "$work/err")'"

# Other control characters are written in hexadecimal; closed standard
# streams are no reason to fail.
run 2 --death $'5\x01'
[ "$(cat "$work/err")" = "sorvanel: --death: '5\\x01' is not a valid integer value" ] ||
  fail "a control character in a text: '$(cat "$work/err")'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version <&- >"$work/out" 2>&-
[ "$?" -eq 0 ] && [ "$(cat "$work/out")" != "" ] || fail "--version with closed streams"

# The noise text is read with the system's decimal separator, as the edit
# reads it (Qt takes the locale from the environment's name for it).
LC_ALL=de_DE.UTF-8 run 2 --noise 2.5 --version
[ "$(cat "$work/err")" = "sorvanel: --noise: '2.5' is not a valid floating point value" ] ||
  fail "de_DE: '$(cat "$work/err")'"
LC_ALL=de_DE.UTF-8 run 0 --noise 2,5 --version

# Good values and no display: a message, not a crash.
run 1 --seed 42 --noise 2.5 --sphere 7 --death 300 --aging --interval 100
grep -q 'no display' "$work/err" || fail "no display: '$(cat "$work/err")'"

if [ "$failures" -ne 0 ]; then
  echo "command line: $failures failures" >&2
  exit 1
fi
echo "command line: passed"
