#!/usr/bin/env bash
# Processor time / wall time of the real program while a game is played, under Xvfb. The game is
# the same every run: the program watches the ten-minute game that replay_bench's pilot plays
# (normal mode, scale 1, wind on), which draws and waits exactly as a game played at the keyboard,
# and the figure is taken over the seconds after its first.
#   bench/play-cpu.sh <build> [seconds of play]
set -euo pipefail
build=${1:?usage: play-cpu.sh <build> [seconds]}
seconds=${2:-20}
work=$(mktemp -d)
cleanup() { kill "${game_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp -r "$build/VELDORAN" "$work/VELDORAN"
rm -f "$work/VELDORAN/DataFiles/TESSAVIK"       # no update check during the measurement
"$build/bench/replay_bench" --write-replay "$work/game.rpl"
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
(cd "$work/VELDORAN" && exec ./veldoran --replay "$work/game.rpl") >/dev/null 2>&1 &
game_pid=$!
for _ in $(seq 50); do xdotool search --onlyvisible --name '^VELDORAN$' >/dev/null 2>&1 && break; sleep 0.2; done
sleep 1
# Processor time of every thread of the game in nanoseconds (the scheduler's own account, finer
# than the clock ticks of /proc/<pid>/stat).
cpu_of() { cat /proc/"$game_pid"/task/*/schedstat | awk '{ns += $1} END {printf "%d\n", ns}'; }
# Ten stretches of a tenth of the time each: the median is less moved by the machine's other work
# than the whole.
shares=()
cpu=0; wall=0
for _ in $(seq 10); do
  c0=$(cpu_of); t0=$(date +%s.%N)
  sleep "$(awk -v s="$seconds" 'BEGIN { print s / 10 }')"
  c1=$(cpu_of); t1=$(date +%s.%N)
  shares+=("$(awk -v c="$((c1 - c0))" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", 100 * c / 1e9 / (b - a) }')")
  cpu=$((cpu + c1 - c0))
  wall=$(awk -v w="$wall" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", w + b - a }')
done
median=$(printf '%s\n' "${shares[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", (v[5] + v[6]) / 2 }')
awk -v c="$cpu" -v w="$wall" -v m="$median" \
  'BEGIN { printf "wall %.2f s of a watched game, processor %.3f s: %.2f %% of one core overall, median of ten stretches: %.2f %%\n", w, c / 1e9, 100 * c / 1e9 / w, m }'
