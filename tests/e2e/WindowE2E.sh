#!/usr/bin/env bash
# Drives the real window on an X display (DISPLAY must be set; CTest runs it
# under xvfb-run) and checks what a user sees:
#   - the grid shows a white and grey field with a black cluster around the
#     centre, which grows while the run goes on;
#   - "start / stop" freezes the picture and sets it moving again;
#   - "new Setup" starts again from the single centre cell;
#   - a death age that is not a number opens one report titled "sorvanel";
#   - the picture and the curve saved through the keyboard and the context
#     menu are those the batch runner makes of the same seed and parameters;
#   - a report is captioned with the name the program was started under.
#   WindowE2E.sh PROGRAM SCREENSHOT_DIR BATCH_PROGRAM
set -euo pipefail

program=$1
shots=$2
batch=$3
seed=4242
rm -rf "$shots"
mkdir -p "$shots"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$shots/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

say() { echo "e2e: $*"; }
fail() {
  echo "e2e: FAILED: $*" >&2
  import -window root "$shots/failure.png" 2>/dev/null || true
  exit 1
}

cd "$shots"
"$program" --seed "$seed" >"$shots/program.log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$shots/runtime"
}
trap cleanup EXIT

# Windows whose title is exactly $1 (xdotool matches without regard to case).
windows_titled() {
  local id
  for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null || true)" = "$1" ] && echo "$id"
  done
  return 0
}

window=""
for _ in $(seq 1 150); do
  window=$(windows_titled Sorvanel | head -n 1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled Sorvanel appeared"
eval "$(xdotool getwindowgeometry --shell "$window")"
say "window $window at $X,$Y, ${WIDTH}x$HEIGHT"
grep -qx "seed: $seed" "$shots/program.log" || fail "the program did not print its seed: $(cat "$shots/program.log")"
[ "$WIDTH" = 792 ] && [ "$HEIGHT" = 434 ] || fail "the window is ${WIDTH}x$HEIGHT, not 792x434"

# The visible part of the grid: the panel's client area, 2 pixels inside
# the panel at 8,9.
gridX=$((X + 10))
gridY=$((Y + 11))

# shot NAME: a screenshot of the screen and the grid cut out of it.
shot() {
  import -window root "$shots/$1.png"
  convert "$shots/$1.png" -crop "400x400+$gridX+$gridY" +repage "$shots/$1-grid.png"
}
same() {
  [ "$(compare -metric AE "$shots/$1-grid.png" "$shots/$2-grid.png" null: 2>&1 || true)" = 0 ]
}
# Share of the grid's pixels that are black, white, or grey between them.
share() {
  local img="$shots/$1-grid.png"
  case $2 in
    black) convert "$img" -colorspace Gray -threshold 10% -format '%[fx:1-mean]' info: ;;
    white) convert "$img" -colorspace Gray -threshold 97% -format '%[fx:mean]' info: ;;
    grey) convert "$img" -colorspace Gray -fx '(u>0.1 && u<0.97) ? 1 : 0' -format '%[fx:mean]' info: ;;
  esac
}
# Grey level 0..255 of the grid pixel at x,y.
level() {
  convert "$shots/$1-grid.png" -colorspace Gray -format "%[fx:int(255*p{$2,$3}+0.5)]" info:
}
greater() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# wait_frozen NAME SECONDS: until three screenshots over half a second are
# equal (a busy machine may hold a running program back for a moment, but
# not for that long).
wait_frozen() {
  local name=$1 tries=$(($2 * 4)) equal=0
  shot "$name-probe"
  for _ in $(seq 1 "$tries"); do
    sleep 0.25
    shot "$name"
    if same "$name" "$name-probe"; then
      equal=$((equal + 1))
      [ "$equal" -ge 2 ] && return 0
    else
      equal=0
      mv "$shots/$name-grid.png" "$shots/$name-probe-grid.png"
    fi
  done
  return 1
}
# Number of grid pixels that are white, or black.
count() {
  local img="$shots/$1-grid.png"
  case $2 in
    black) convert "$img" -colorspace Gray -threshold 10% -negate -format '%[fx:int(mean*w*h+0.5)]' info: ;;
    white) convert "$img" -colorspace Gray -threshold 97% -format '%[fx:int(mean*w*h+0.5)]' info: ;;
  esac
}
# wait_moving NAME SECONDS: until the picture differs from screenshot NAME.
wait_moving() {
  local name=$1 tries=$(($2 * 10))
  for _ in $(seq 1 "$tries"); do
    sleep 0.1
    shot "$name-moved"
    same "$name" "$name-moved" || return 0
  done
  return 1
}
click() {
  xdotool mousemove "$((X + $1))" "$((Y + $2))"
  xdotool click 1
}
click_start_stop() { click 481 20; }
click_new_setup() { click 563 20; }

# 1. The run pauses by itself at the death age, 500 steps.
wait_frozen paused-500 30 || fail "the run did not pause by itself"
say "paused by itself"
centre=$(level paused-500 202 202)
[ "$centre" -lt 30 ] || fail "the centre cell is not black ($centre)"
for corner in "5 5" "394 5" "5 394" "394 394"; do
  # shellcheck disable=SC2086
  value=$(level paused-500 $corner)
  [ "$value" -gt 245 ] || fail "corner $corner is not white ($value)"
done
black500=$(share paused-500 black)
grey500=$(share paused-500 grey)
greater "$black500" 0.005 || fail "hardly any black cluster ($black500)"
greater 0.3 "$black500" || fail "too much black ($black500)"
greater "$grey500" 0.05 || fail "no grey field around the cluster ($grey500)"
# The cluster lies around the centre: its share in the middle of the grid
# is far above its share in the whole.
convert "$shots/paused-500-grid.png" -crop 200x200+100+100 +repage "$shots/paused-500-middle-grid.png"
blackMiddle=$(share paused-500-middle black)
greater "$blackMiddle" "$(awk -v b="$black500" 'BEGIN { print 2.5 * b }')" ||
  fail "the black cluster is not around the centre ($blackMiddle in the middle, $black500 overall)"
say "field: black $black500 (middle $blackMiddle), grey $grey500"

# The chart: a red curve rises from the bottom-left of its plot area (the
# plot area is 300 x 261 pixels at 50,20 inside the chart at 416,112).
red_in() { # NAME LEFT TOP WIDTH HEIGHT, in plot-area pixels
  convert "$shots/$1.png" -crop "$4x$5+$((X + 466 + $2))+$((Y + 132 + $3))" +repage \
    -fx '(r > 0.7 && g < 0.3 && b < 0.3) ? 1 : 0' -format '%[fx:int(mean*w*h+0.5)]' info:
}
[ "$(red_in paused-500 0 200 60 61)" -gt 0 ] || fail "no red curve at the bottom left of the chart"
[ "$(red_in paused-500 240 0 60 110)" -gt 0 ] || fail "the red curve does not rise to the top right"
[ "$(red_in paused-500 0 0 60 100)" = 0 ] || fail "red at the top left of the chart"
say "chart: a red curve rises from the bottom left"

# The picture and the curve, saved at the pause, are what the batch runner
# makes of the same seed in as many steps.
"$batch" --seed "$seed" --steps 500 --png "$shots/batch.png" --curve "$shots/batch.csv" --quiet >/dev/null ||
  fail "the batch runner failed"
# save_through KEYS_OR_MENU TITLE PATH: opens the save dialog and saves to PATH.
save_through() {
  local how=$1 title=$2 path=$3 dialog=""
  if [ "$how" = menu-curve ]; then
    # The chart's context menu: its second entry saves the curve.
    xdotool mousemove "$((X + 600))" "$((Y + 250))"
    xdotool click 3
    sleep 0.5
    xdotool key Down Down Return
  else
    click 700 100
    xdotool key --clearmodifiers "$how"
  fi
  for _ in $(seq 1 50); do
    dialog=$(windows_titled "$title" | head -n 1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no dialog titled '$title' opened ($how)"
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "$path"
  xdotool key Return
  for _ in $(seq 1 50); do
    [ -s "$path" ] && [ -z "$(windows_titled "$title")" ] && return 0
    sleep 0.1
  done
  fail "'$title' did not save $path"
}
save_through ctrl+s "Save picture" "$shots/saved.png"
[ "$(compare -metric AE "$shots/saved.png" "$shots/batch.png" null: 2>&1 || true)" = 0 ] ||
  fail "the saved picture is not the batch runner's"
[ "$(identify -format '%wx%h' "$shots/saved.png")" = 404x404 ] || fail "the saved picture is not 404 x 404"
# ... and it is what the screen shows of the grid.
convert "$shots/saved.png" -crop 400x400+0+0 +repage "$shots/saved-visible-grid.png"
same paused-500 saved-visible || fail "the saved picture is not what the panel shows"
save_through ctrl+shift+s "Save curve" "$shots/saved.csv"
cmp -s "$shots/saved.csv" "$shots/batch.csv" || fail "the saved curve is not the batch runner's"
[ "$(wc -l <"$shots/saved.csv")" = 501 ] || fail "the saved curve has not 500 rows"
rm "$shots/saved.csv"
save_through menu-curve "Save curve" "$shots/saved.csv"
cmp -s "$shots/saved.csv" "$shots/batch.csv" || fail "the curve saved through the menu is not the batch runner's"
wait_frozen paused-after-saving 5 || fail "the picture moved after saving"
same paused-500 paused-after-saving || fail "saving changed the picture"
say "picture and curve saved, equal to the batch runner's"

# 2. "start / stop" resumes; the picture moves and the cluster grows.
click_start_stop
wait_moving paused-500 5 || fail "the picture did not move after start / stop"
sleep 1
shot running
blackRunning=$(share running black)
greater "$blackRunning" "$black500" || fail "the cluster did not grow ($black500 -> $blackRunning)"
say "resumed; cluster grew to $blackRunning"

# 3. "start / stop" again freezes it, and it stays frozen.
click_start_stop
wait_frozen paused-by-user 10 || fail "the picture did not freeze after start / stop"
sleep 1
shot paused-later
same paused-by-user paused-later || fail "the picture moved while paused"
blackPaused=$(share paused-by-user black)
say "paused by the user"

# 4. "new Setup" while paused: the single centre cell, white on black.
click_new_setup
fresh=""
for _ in $(seq 1 50); do
  sleep 0.1
  shot new-setup
  if [ "$(count new-setup white)" = 16 ] && [ "$(count new-setup black)" = $((160000 - 16)) ] &&
     [ "$(level new-setup 200 200)" -gt 245 ] && [ "$(level new-setup 203 203)" -gt 245 ]; then
    fresh=yes
    break
  fi
done
[ -n "$fresh" ] || fail "new Setup did not show the single centre cell"
sleep 0.5
shot new-setup-later
same new-setup new-setup-later || fail "the run resumed by itself after new Setup"
say "new Setup shows the single centre cell and stays paused"

# 5. Resumed, the run starts again from that cell and pauses at 500 again.
click_start_stop
wait_moving new-setup 5 || fail "the run did not start again from the new setup"
wait_frozen restart-paused 30 || fail "the restarted run did not pause by itself"
blackRestart=$(share restart-paused black)
greater "$blackPaused" "$blackRestart" || fail "the restarted run did not begin afresh ($blackPaused, $blackRestart)"
say "restarted run paused by itself with black $blackRestart"

# 6. A death age that is not a number: one report while the run tries to go on.
click 675 58
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "5x0"
sleep 0.5
[ -z "$(windows_titled sorvanel)" ] || fail "a report opened while the run was paused"
click_start_stop
report=""
for _ in $(seq 1 50); do
  report=$(windows_titled sorvanel)
  [ -n "$report" ] && break
  sleep 0.1
done
[ -n "$report" ] || fail "no report titled sorvanel appeared"
sleep 1.5
reports=$(windows_titled sorvanel | wc -l)
[ "$reports" -eq 1 ] || fail "$reports reports are open, not one"
shot bad-death-age
# The report lies over part of the grid: compare what is left of it.
reportX=$(xdotool getwindowgeometry --shell "$report" | sed -n 's/^X=//p')
strip=$((reportX - gridX))
[ "$strip" -gt 400 ] && strip=400
[ "$strip" -ge 50 ] || fail "the report covers the grid (it starts at x $reportX)"
for name in restart-paused bad-death-age; do
  convert "$shots/$name-grid.png" -crop "${strip}x400+0+0" +repage "$shots/$name-strip-grid.png"
done
same restart-paused-strip bad-death-age-strip || fail "the grid moved although the death age does not convert"
say "one report titled sorvanel; the grid stands still"

# 7. The report's caption is the name the program was started under.
cleanup
cp "$program" "$shots/growth-viewer"
"$shots/growth-viewer" >"$shots/renamed.log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 150); do
  window=$(windows_titled Sorvanel | head -n 1)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "the renamed program showed no window"
eval "$(xdotool getwindowgeometry --shell "$window")"
click 539 82
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "q"
report=""
for _ in $(seq 1 50); do
  report=$(windows_titled growth-viewer)
  [ -n "$report" ] && break
  sleep 0.1
done
[ -n "$report" ] || fail "no report titled growth-viewer appeared"
say "the renamed program's report is titled growth-viewer"

say "passed; screenshots in $shots"
