#!/usr/bin/env bash
# Processor time / wall time of the real program over a stretch of play under Xvfb.
#   bench/play-cpu.sh <runnable folder> [seconds]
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
c0=$(cpu_of); t0=$(date +%s.%N)
# Steer up and down so the ship lives through the stretch as a player's would.
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
  xdotool keydown --window "$win" Up; sleep 0.5; xdotool keyup --window "$win" Up
  xdotool keydown --window "$win" Down; sleep 0.5; xdotool keyup --window "$win" Down
done
c1=$(cpu_of); t1=$(date +%s.%N)
awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" \
  'BEGIN { w = t1 - t0; printf "wall %.2f s, processor %.3f s: %.2f %% of one core\n", w, c / 1e9, 100 * c / 1e9 / w }'
