#!/usr/bin/env bash
# A newcomer's first start, in one run: fresh clones of two revisions, each started with its own
# scripts/play.sh from nothing (no build folder, no compiler cache) until the game's window shows
# under Xvfb. Run with the revision before a change and the one after it; the load of the machine
# is printed before each, since the two share it with whatever else runs.
#   bench/first-start.sh BEFORE AFTER      (two revisions, e.g. main HEAD)
# Prints the seconds each took to the window and their ratio. The clones are made and removed in
# a temporary folder; their logs are kept there (printed at the end) when a leg fails.
set -euo pipefail
before=${1:?usage: bench/first-start.sh BEFORE AFTER}
after=${2:?usage: bench/first-start.sh BEFORE AFTER}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
xvfb_pid=
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"/clone-*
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

# first_start NAME REVISION: seconds from scripts/play.sh on a fresh clone to the game's window.
first_start() {
  local name=$1 revision=$2 clone=$work/clone-$1
  git clone --quiet --no-local "$repo" "$clone"
  git -C "$clone" checkout --quiet --detach "$(git -C "$repo" rev-parse "$revision")"
  echo "$name: $(git -C "$clone" log -1 --format='%h %s' | cut -c1-70)" >&2
  echo "$name: load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  local start=$SECONDS
  (cd "$clone" && exec scripts/play.sh) >"$work/$name.log" 2>&1 &
  game_pid=$!
  until xdotool search --onlyvisible --name '^VELDORAN$' >/dev/null 2>&1; do
    kill -0 "$game_pid" 2>/dev/null || { tail -20 "$work/$name.log" >&2; echo "$name: play.sh ended without a window" >&2; exit 1; }
    sleep 1
  done
  local took=$((SECONDS - start))
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
  game_pid=
  steps=$(grep -c '^\[[0-9]*/[0-9]*\]' "$work/$name.log" || true)
  echo "$name: $took s to the window ($steps build steps)" >&2
  rm -rf "$clone"
  echo "$took"
}

b=$(first_start before "$before")
a=$(first_start after "$after")
printf 'first start, %s: %d s (%d min %d s)\n' "$before" "$b" $((b / 60)) $((b % 60))
printf 'first start, %s: %d s (%d min %d s)\n' "$after" "$a" $((a / 60)) $((a % 60))
awk -v a="$a" -v b="$b" 'BEGIN { printf "after / before: %.2f\n", a / b }'
