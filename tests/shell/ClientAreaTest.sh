#!/usr/bin/env bash
# The main window's own area under Xvfb, with no window manager and under openbox, at the screen
# modes' scales: the window (menu bar and field) has the same size either way, and the field is
# the sea's whole width; a window manager's frame goes around it and takes nothing from it.
#   ClientAreaTest.sh DELIVERED_DIR [SHOTS_FOLDER]
# Exit 77 (skipped) when Xvfb, openbox or a tool is missing.
set -euo pipefail
run_dir=$(cd "$1" && pwd)
shots=${2:-}
for tool in Xvfb openbox xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../common/XSession.sh"

take_work_folder
fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && list_windows
  [ -f "$work/veldoran.log" ] && grep -v XGetInputFocus "$work/veldoran.log" | tail -5
  exit 1
}

cp -r "$run_dir" "$work/VELDORAN"
rm -f "$work/VELDORAN/DataFiles/TESSAVIK"  # the updater would ask the network
start_xvfb

# The window's own size (no frame) at a scale, as "WIDTHxHEIGHT", and the frame's extents.
window_size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

# measure SCALE: starts the program at the scale, prints its window's size, ends it.
measure() {
  printf '360,4110,%s,0,0.5,16776960,16711680\r\n' "$1" >"$work/VELDORAN/DataFiles/VELDORAN.ini"
  (cd "$work" && exec "$work/VELDORAN/veldoran" >"$work/veldoran.log" 2>&1) &
  game_pid=$!
  local w
  w=$(timeout 20 xdotool search --sync --onlyvisible --name '^VELDORAN$' | head -1) ||
    fail "the main window did not appear at scale $1"
  sleep 1.5  # the window manager's frame, and the window's answer to it
  if [ -n "$shots" ]; then mkdir -p "$shots"; import -window root "$shots/field-$2-scale$1.png"; fi
  window_size "$w"
  kill "$game_pid"
  wait "$game_pid" 2>/dev/null || true
  game_pid=
}

declare -A bare
for scale in 0.5 1 2; do
  bare[$scale]=$(measure "$scale" bare)
  width=${bare[$scale]%x*}
  expected=$(awk -v s="$scale" 'BEGIN {printf "%d", 640 * s}')
  step "no window manager, scale $scale: ${bare[$scale]}"
  [ "$width" = "$expected" ] || fail "at scale $scale the window is $width wide, not the sea's $expected"
done

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for 10 "openbox did not take the screen" wm_running
for scale in 0.5 1 2; do
  framed=$(measure "$scale" openbox)
  step "openbox, scale $scale: $framed"
  [ "$framed" = "${bare[$scale]}" ] ||
    fail "under openbox at scale $scale the window is $framed, without a window manager ${bare[$scale]}"
done
echo "PASS"
