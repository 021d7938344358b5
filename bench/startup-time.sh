#!/usr/bin/env bash
# Start-up to a visible window of the real program under Xvfb, as a ratio to a bare Qt main window
# and to a Qt main window that shows menu text and a painted field as the game's does.
#   bench/startup-time.sh <build> [rounds]
set -euo pipefail
build=${1:?usage: startup-time.sh <build> [rounds]}
rounds=${2:-15}
work=$(mktemp -d)
cleanup() { kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp -r "$build/VELDORAN" "$work/VELDORAN"
rm -f "$work/VELDORAN/DataFiles/TESSAVIK"       # the updater's own start is not the game's
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
"$build/bench/startup_bench" "$work/VELDORAN" "$rounds" "$(realpath "$build/bench/bare_window")" \
  "$(realpath "$build/bench/text_window")"
