#!/usr/bin/env bash
# Processor time / wall time of the real program while a game is played, under Xvfb. Only the
# stretches in which a game runs count: when the ship is hit, the ranking that follows is
# answered with Enter (a random name, then the next game) and left out of the figure.
#   bench/play-cpu.sh <runnable folder> [seconds of play]
set -euo pipefail
src=${1:?usage: play-cpu.sh <build>/VELDORAN [seconds]}
seconds=${2:-10}
work=$(mktemp -d)
cleanup() { kill "${game_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp -r "$src" "$work/VELDORAN"
rm -f "$work/VELDORAN/DataFiles/TESSAVIK"       # no update check during the measurement
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
(cd "$work/VELDORAN" && exec ./veldoran) >/dev/null 2>&1 &
game_pid=$!
for _ in $(seq 50); do win=$(xdotool search --onlyvisible --name '^VELDORAN$' 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.2; done
xdotool key --window "$win" F5
sleep 1
# Processor time of every thread of the game in nanoseconds (the scheduler's own account, finer
# than the clock ticks of /proc/<pid>/stat); threads that ended in between are not counted.
cpu_of() { cat /proc/"$game_pid"/task/*/schedstat | awk '{ns += $1} END {printf "%d\n", ns}'; }
playing() { [ "$(xdotool search --onlyvisible --name '.' 2>/dev/null | wc -l)" -eq 1 ]; }
now() { date +%s.%N; }
cpu=0; wall=0; games=1
# Steer up and down so the ship lives through the stretch as a player's would.
while awk -v w="$wall" -v s="$seconds" 'BEGIN { exit !(w < s) }'; do
  if ! playing; then
    # Game over: the name box takes Enter (a random name), the ranking Enter after its first second.
    xdotool key Return; sleep 1.5; xdotool key Return; sleep 0.5
    games=$((games + 1))
    continue
  fi
  c0=$(cpu_of); t0=$(now)
  xdotool keydown --window "$win" Up; sleep 0.5; xdotool keyup --window "$win" Up
  xdotool keydown --window "$win" Down; sleep 0.5; xdotool keyup --window "$win" Down
  c1=$(cpu_of); t1=$(now)
  playing || continue  # the game ended inside this stretch: left out
  cpu=$((cpu + c1 - c0))
  wall=$(awk -v w="$wall" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", w + b - a }')
done
awk -v c="$cpu" -v w="$wall" -v g="$games" \
  'BEGIN { printf "wall %.2f s of play (%d games), processor %.3f s: %.2f %% of one core\n", w, g, c / 1e9, 100 * c / 1e9 / w }'
