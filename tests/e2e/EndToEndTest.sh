#!/usr/bin/env bash
# End-to-end tests of the real program under Xvfb: EndToEndTest.sh <delivered folder> <case>.
# Each run copies the runnable folder as the build delivered it into a temporary folder, starts
# its own X server and the program there, drives it with xdotool and reads the screen with
# ImageMagick's import.
# Exit 77 (skipped) only when Xvfb is not installed.
set -euo pipefail

run_dir=$1
case_name=$2

for tool in Xvfb xdotool import convert xsetroot; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=
game_pid=
first_process=  # the game as the first process of a namespace: only SIGKILL ends it from outside
cleanup() {
  [ -n "$first_process" ] && kill -KILL "$first_process" 2>/dev/null || true
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && xwininfo -root -tree 2>/dev/null | grep -E '"(VELDORAN|TESSAVIK)' || true
  [ -f "$work/veldoran.log" ] && grep -v XGetInputFocus "$work/veldoran.log" | tail -5
  exit 1
}

cp -r "$run_dir" "$work/VELDORAN"
# Without the updater: it would ask the network and may show windows of its own. The program
# starts without it, as it must when the file is missing.
rm -f "$work/VELDORAN/DataFiles/TESSAVIK"
ini="$work/VELDORAN/DataFiles/VELDORAN.ini"

# An X server on a free display of its own choosing.
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR="$work"
unset QT_QPA_PLATFORM

# start_game [ARGUMENT...]: the program with these arguments.
start_game() {
  xdotool mousemove 1270 1010  # the pointer away from the window, as a player's rests on the keyboard
  (cd "$work" && exec "$work/VELDORAN/veldoran" "$@" >"$work/veldoran.log" 2>&1) &
  game_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^VELDORAN$' | head -1) ||
    fail "the main window did not appear"
  sleep 1  # let the first paint reach the screen
}

# Shift+F9 typed on the keyboard (XTEST) with the window focused: in the transparent mode the
# window hides for the copy, and key events sent to the window itself meanwhile can be lost or
# read without their Shift; typed keys keep the keyboard's real state.
toggle_transparent() {
  timeout 5 xdotool windowfocus --sync "$window" || xdotool windowfocus "$window"
  xdotool key shift+F9
  sleep 1
}

# Ctrl+C ends the program at once, perhaps before xdotool has sent the key releases.
end_game() {
  xdotool key --window "$window" ctrl+c 2>/dev/null || true
  wait_for_end
}

wait_for_end() {
  for _ in $(seq 100); do
    kill -0 "$game_pid" 2>/dev/null || { wait "$game_pid" || true; game_pid=; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}

# The colour of one screen pixel as #RRGGBB.
pixel() {
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -1
}

# Waits up to 5 s for the pixel to take the colour: a sanitized build repaints more slowly.
expect_pixel() {
  local got
  for _ in $(seq 25); do
    got=$(pixel "$1" "$2")
    [ "${got^^}" = "${3^^}" ] && return 0
    sleep 0.2
  done
  fail "$4: pixel ($1, $2) is $got, expected $3"
}

# A region of the screen as a file, to compare two moments.
snapshot() {
  import -window root -crop "$3x$4+$1+$2" +repage "$work/$5.png"
}

differing_pixels() {
  compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true
}

# The window without a window manager: outer frame at 360, 4110 twips = (24, 274), 640 x 420.
left=24
top=274

case "$case_name" in
first_start)
  start_game
  [ -f "$ini" ] || fail "no settings file after the first start"
  printf '360,4110,1,0,0.5,16776960,16711680\r\n' | cmp -s - "$ini" ||
    fail "settings file holds $(od -c "$ini")"
  # The default gradient: blue at the left edge of the play field, cyan towards the right.
  expect_pixel $((left + 1)) $((top + 410)) '#0000FF' "left edge"
  expect_pixel $((left + 639)) $((top + 410)) '#00FFFF' "right edge"
  expect_pixel $((left + 320)) $((top + 410)) '#0080FF' "middle"
  end_game
  ;;

transparent)
  printf '360,4110,1,1,0.5,16776960,16711680\r\n' >"$ini"
  xsetroot -solid '#3366CC'
  start_game
  # The play field shows the desktop behind it.
  expect_pixel $((left + 320)) $((top + 300)) '#3366CC' "desktop behind the window"
  expect_pixel $((left + 5)) $((top + 410)) '#3366CC' "desktop behind the window"
  # Shift+F9 paints the gradient; a new desktop colour, Shift+F9 again shows it.
  toggle_transparent
  expect_pixel $((left + 1)) $((top + 410)) '#0000FF' "gradient after the toggle"
  xsetroot -solid '#CC3300'
  toggle_transparent
  expect_pixel $((left + 320)) $((top + 300)) '#CC3300' "desktop recaptured after the toggle"
  end_game
  printf '360,4110,1,1,0.5,16776960,16711680\r\n' | cmp -s - "$ini" ||
    fail "settings file holds $(od -c "$ini")"
  ;;

play)
  start_game
  snapshot "$left" "$top" 640 420 before
  xdotool key --window "$window" F5
  sleep 1
  xdotool keydown --window "$window" Right
  sleep 0.7
  xdotool keyup --window "$window" Right
  xdotool keydown --window "$window" Down
  sleep 0.7
  xdotool keyup --window "$window" Down
  snapshot "$left" "$top" 640 420 playing
  n=$(differing_pixels before playing)
  [ "$n" -gt 100 ] || fail "nothing moved on the play field during the game ($n pixels)"
  xdotool key --window "$window" ctrl+F5
  sleep 1
  snapshot "$left" "$top" 640 420 aborted
  # The idle hint stands in the middle of the field until the first game: the field after the
  # abort is compared with the one before it around the hint's place.
  for shot in before aborted; do
    convert "$work/$shot.png" -fill black -draw "rectangle 160,140 479,300" "$work/$shot-around.png"
  done
  n=$(differing_pixels before-around aborted-around)
  [ "$n" = 0 ] || fail "after the abort the play field is not its background alone ($n pixels)"
  end_game
  printf '360,4110,1,0,0.5,16776960,16711680\r\n' | cmp -s - "$ini" ||
    fail "settings file holds $(od -c "$ini")"
  ;;

replay)
  data="$work/VELDORAN/DataFiles"
  ranking="$data/PELVARO-1616+.DAT"
  start_game
  xdotool key --window "$window" F5
  # Roam the field until an obstacle ends the game and the name prompt (a second window of the
  # program under the same title) appears.
  prompt=
  moves=(Right Down Left Up)
  for i in $(seq 200); do
    for w in $(xdotool search --onlyvisible --all --pid "$game_pid" --name '^VELDORAN$' 2>/dev/null); do
      [ "$w" != "$window" ] && prompt=$w
    done
    [ -n "$prompt" ] && break
    xdotool keydown --window "$window" "${moves[i % 4]}"
    sleep 0.4
    xdotool keyup --window "$window" "${moves[i % 4]}"
  done
  [ -n "$prompt" ] || fail "the game did not end with the name prompt"
  [ -s "$data/VELDORAN_LAST.RPL" ] || fail "no replay of the game was kept"
  cmp -s "$data/VELDORAN_LAST.RPL" "$data/VELDORAN_BEST.RPL" || fail "the run's only game is not its best"
  sleep 0.3
  timeout 5 xdotool windowfocus --sync "$prompt" || true
  xdotool key Return  # a random name
  for _ in $(seq 50); do
    [ -s "$ranking" ] && break
    sleep 0.2
  done
  score=$(iconv -f CP932 -t UTF-8 "$ranking" | sed -n 's/^"[^"]*",\([0-9]*\),.*/\1/p' | head -1)
  [ -n "$score" ] || fail "no score in the ranking file: $(od -c "$ranking" | head)"
  kill "$game_pid"
  wait_for_end

  # The kept replay, watched: it ends on the same score, hit on its last frame, at 64 frames a
  # second (so it takes about as long as the game did).
  cp "$data/VELDORAN_LAST.RPL" "$work/watched.rpl"
  start_game --replay "$work/watched.rpl"
  started=$(date +%s)
  for _ in $(seq $((score / 64 * 5 + 150))); do
    grep -q '^replay ' "$work/veldoran.log" && break
    sleep 0.2
  done
  line=$(grep '^replay ' "$work/veldoran.log") || fail "the replay did not end"
  [ "$line" = "replay $work/watched.rpl: score $score, hit on the last frame" ] ||
    fail "the game scored $score, its replay: $line"
  elapsed=$(( $(date +%s) - started ))
  [ "$elapsed" -ge $(( score / 64 - 2 )) ] || fail "$score frames played in $elapsed s: faster than 64 a second"
  kill -0 "$game_pid" 2>/dev/null || fail "the program ended after the replay"

  # A file that is no replay: a message names it, and the window stays idle.
  end_game
  printf 'not a replay' >"$work/bad.rpl"
  start_game --replay "$work/bad.rpl"
  timeout 10 xdotool search --sync --onlyvisible --all --pid "$game_pid" --name '^VELDORAN$' >/dev/null ||
    fail "no window after a bad replay"
  sleep 1
  [ "$(xdotool search --onlyvisible --all --pid "$game_pid" --name '^VELDORAN$' | wc -l)" -ge 2 ] ||
    fail "no message about the bad replay file"
  ! grep -q '^replay ' "$work/veldoran.log" || fail "a bad file was played"
  kill "$game_pid"
  wait_for_end
  ;;

updater_reaped)
  # The game as the first process of a process namespace of its own, as in a container, where
  # every orphan comes to it: the updater it starts (here a stand-in that says it ran and ends)
  # must not stay a zombie while the game runs.
  unshare --pid --fork --mount-proc true 2>/dev/null || { echo "SKIP: no process namespaces here"; exit 77; }
  printf '#!/bin/sh\necho ran >"%s/updater-ran"\n' "$work" >"$work/VELDORAN/DataFiles/TESSAVIK"
  chmod +x "$work/VELDORAN/DataFiles/TESSAVIK"
  (cd "$work" && exec unshare --pid --fork --kill-child --mount-proc "$work/VELDORAN/veldoran" >"$work/veldoran.log" 2>&1) &
  game_pid=$!
  timeout 20 xdotool search --sync --onlyvisible --name '^VELDORAN$' >/dev/null || fail "the main window did not appear"
  for _ in $(seq 50); do
    [ -s "$work/updater-ran" ] && break
    sleep 0.1
  done
  [ -s "$work/updater-ran" ] || fail "the game did not start the updater"
  first_process=$(pgrep -P "$game_pid" | head -1)
  [ -n "$first_process" ] || fail "the game is not running"
  for _ in $(seq 25); do
    zombies=$(ps -o stat= --ppid "$first_process" | grep -c '^Z' || true)
    [ "$zombies" = 0 ] && break
    sleep 0.2
  done
  [ "$zombies" = 0 ] || fail "the ended updater stays a zombie of the game: $(ps -o pid,stat,comm --ppid "$first_process" | tr '\n' ' ')"
  kill -KILL "$first_process"
  first_process=
  wait_for_end
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
