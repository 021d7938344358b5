#!/usr/bin/env bash
# A newcomer's first start against the whole build, in one run, each from a fresh clone of the
# same revision with no build folder and no compiler cache:
#   the whole build: configure and build every target, as scripts/test.sh does (a step that
#     fails is counted and the rest still built, so the time is the whole build's either way);
#   the first start: scripts/play.sh until the game's window shows under Xvfb.
# The machine's load is printed before each, since both share it with whatever else runs.
#   bench/first-start.sh [REVISION]      (HEAD by default)
# Prints the seconds each took and their ratio.
set -euo pipefail
revision=$(git -C "$(dirname "$0")/.." rev-parse "${1:-HEAD}")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# No compiler cache: none named to CMake, none standing in for the compiler on the PATH.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER CCACHE_DIR CCACHE_BASEDIR BUILD_DIR
export CCACHE_DISABLE=1
PATH=$(tr ':' '\n' <<<"$PATH" | grep -v ccache | paste -sd:)

exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR=$work

fresh_clone() {
  git clone --quiet "$repo" "$work/$1"
  git -C "$work/$1" checkout --quiet --detach "$revision"
  echo "$1: load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
}

# The whole build.
fresh_clone whole
start=$SECONDS
(cd "$work/whole" && cmake -S . -B build -G Ninja >/dev/null &&
   cmake --build build --parallel "$(nproc)" -- -k 0) >"$work/whole.log" 2>&1 || true
whole=$((SECONDS - start))
failed=$(grep -c '^FAILED: ' "$work/whole.log" || true)
steps=$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/whole.log" | tail -1)
echo "whole build: $whole s, last step $steps, $failed failed steps" >&2
grep -A3 '^FAILED: ' "$work/whole.log" | grep 'error:' >&2 || true
rm -rf "$work/whole"

# The first start: the time to the window.
fresh_clone play
start=$SECONDS
(cd "$work/play" && exec scripts/play.sh) >"$work/play.log" 2>&1 &
game_pid=$!
until xdotool search --onlyvisible --name '^VELDORAN$' >/dev/null 2>&1; do
  kill -0 "$game_pid" 2>/dev/null || { tail -20 "$work/play.log" >&2; echo "play.sh ended without a window" >&2; exit 1; }
  sleep 1
done
first=$((SECONDS - start))
steps=$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/play.log" | tail -1)
echo "first start: $first s, last step $steps" >&2

printf 'revision %s\n' "$(git -C "$repo" log -1 --format='%h %s' "$revision" | cut -c1-80)"
printf 'whole build:  %4d s (%d min %02d s)\n' "$whole" $((whole / 60)) $((whole % 60))
printf 'first start:  %4d s (%d min %02d s)\n' "$first" $((first / 60)) $((first % 60))
awk -v a="$first" -v b="$whole" 'BEGIN { printf "first start / whole build: %.2f\n", a / b }'
