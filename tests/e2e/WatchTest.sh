#!/usr/bin/env bash
# Watching kept runs, end to end, with the real program under Xvfb against a site on the loopback
# address the program is built with:
#   a game played to its end; in the ranking window the net ranking (Space), its second entry
#   picked with the keys (Down) and watched (W): the program asks the site for that entry's run
#   (runs/find.RPL with its wind, score, name and date), plays it in the watching mode to its
#   score, and Escape brings the ranking window back; then `veldoran --replay` with a run's
#   address plays the run the site keeps there, a replay file given alone plays as the desktop
#   opens it, and an address with no run is said in a message.
#   WatchTest.sh DELIVERED_DIR SITE_PROGRAM SEEDER SITE_BASE_URL
# SITE_PROGRAM is veldoran-site, serving on the address the program is built with; SEEDER
# (watch_seed) posts it qualifying runs, which it accepts. Runs in a network namespace of its own
# where the system allows one (tests/common/XSession.sh), so the built-in port is free.
# WATCH_WM=openbox runs the windows under a window manager; WATCH_SHOTS=folder keeps screenshots
# of the ranking window and the viewer.
# Exit 77 (skipped) when the site address is not on this machine or a tool is missing.
set -euo pipefail
run_dir=$(cd "$1" && pwd)
server_bin=$2
seeder=$3
base_url=$4

if [[ ! $base_url =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)/$ ]]; then
  echo "SKIP: the program is built for the site $base_url, not one on this machine"
  exit 77
fi
port=${BASH_REMATCH[2]}
for tool in Xvfb xdotool import iconv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../common/XSession.sh"
in_own_network WATCH_NETNS "$0" "$@"

take_work_folder
fail() {
  echo "FAIL: $*"
  [ -f "$work/site.log" ] && { echo "site log:"; cat "$work/site.log"; }
  [ -f "$work/veldoran.log" ] && { echo "program output:"; grep -v XGetInputFocus "$work/veldoran.log" | tail -20; }
  if [ -n "${DISPLAY:-}" ]; then
    [ -n "${WATCH_SHOTS:-}" ] && mkdir -p "$WATCH_SHOTS" && import -window root "$WATCH_SHOTS/failed.png"
    list_windows
  fi
  exit 1
}
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
shown() { [ -n "$(visible "$1")" ]; }
logged() { grep -qF -- "$1" "$2"; }
shot() {
  [ -n "${WATCH_SHOTS:-}" ] || return 0
  mkdir -p "$WATCH_SHOTS"
  import -window root "$WATCH_SHOTS/$1${WATCH_WM:+-$WATCH_WM}.png"
}
# start_game [ARGUMENT...]: the program, its output in veldoran.log; `window` is its main window.
start_game() {
  (cd "$work" && exec "$work/VELDORAN/veldoran" "$@" >"$work/veldoran.log" 2>&1) &
  game_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^VELDORAN$' | head -1) || fail "no main window"
}
end_game() {
  kill "$game_pid"
  wait "$game_pid" 2>/dev/null || true
  game_pid=
}

cp -r "$run_dir" "$work/VELDORAN"
rm -f "$work/VELDORAN/DataFiles/TESSAVIK"  # no updater: it would ask the site and show windows
data="$work/VELDORAN/DataFiles"

start_xvfb
if [ "${WATCH_WM:-}" = openbox ]; then
  command -v openbox >/dev/null || { echo "SKIP: openbox is not installed"; exit 77; }
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  sleep 1
fi

site="$work/site"
mkdir -p "$site"
"$server_bin" serve --home "$site" --listen "127.0.0.1:$port" --log "$work/site.log" >"$work/site.out" 2>&1 &
pids+=($!)
wait_for 10 "the site did not start on port $port" logged "serving " "$work/site.log"

step "a game played to its end"
xdotool mousemove 1270 1010
start_game
sleep 1
press "$window" F5
prompt=
moves=(Right Down Left Up)
for i in $(seq 300); do
  for w in $(xdotool search --onlyvisible --all --pid "$game_pid" --name '^VELDORAN$' 2>/dev/null); do
    [ "$w" != "$window" ] && prompt=$w
  done
  [ -n "$prompt" ] && break
  xdotool keydown "${moves[i % 4]}"
  sleep 0.4
  xdotool keyup "${moves[i % 4]}"
done
[ -n "$prompt" ] || fail "the game did not end with the name prompt"
ranking_file="$data/PELVARO-1616+.DAT"
press "$prompt" Return
wait_for 10 "no ranking file" test -s "$ranking_file"
score=$(iconv -f CP932 -t UTF-8 "$ranking_file" | sed -n 's/^"[^"]*",\([0-9]*\),.*/\1/p' | head -1)
[ -n "$score" ] || fail "no score in the ranking file"
ranking=$(visible '^ランキング$')
[ -n "$ranking" ] || fail "no ranking window"

step "the site accepts two runs; the second entry of its boards is 二郎's, run 2"
seeded=$("$seeder" "$port" "$work" 一郎 二郎) || fail "the site did not accept the seeded runs"
score=$(echo "$seeded" | sed -n 's/^二郎 //p')
[ -n "$score" ] || fail "no score for the seeded run: $seeded"
month=$(date +%-m)

step "Space shows the net ranking; Down picks the second entry, W watches it"
press "$ranking" space
wait_for 20 "the net lists were not fetched" logged "GET /veldoran_net_$month.txt 200" "$work/site.log"
sleep 1
shot ranking-net
press "$ranking" Down
press "$ranking" w
asked="GET /runs/find.RPL?wind=on&score=$score&name=%E4%BA%8C%E9%83%8E&date=$(date +%Y/%m/%d) 200"
wait_for 20 "the site was not asked for the picked entry's run" logged "$asked" "$work/site.log"
wait_for 20 "the ranking window did not step aside" bash -c "! xdotool search --onlyvisible --name '^ランキング$' >/dev/null 2>&1"
sleep 1
shot viewer-playing
press "$window" 8  # eight times the pace
line="replay $data/VELDORAN_NET.RPL: score $score, hit on the last frame"
wait_for $((score / 64 + 60)) "the watched run did not end at its score" logged "$line" "$work/veldoran.log"
sleep 1
shot viewer-ended
cmp -s "$data/VELDORAN_NET.RPL" "$work/sent-2.RPL" || fail "the run watched is not the one sent to the site"
kill -0 "$game_pid" 2>/dev/null || fail "the program ended"

step "Escape leaves the run: the ranking window is back"
press "$window" Escape
wait_for 10 "the ranking window did not come back" shown '^ランキング$'
sleep 1
shot ranking-back
end_game

step "--replay with a run's address"
start_game --replay "${base_url}runs/2"
wait_for 20 "the site was not asked for run 2's replay" logged "GET /runs/2.RPL 200" "$work/site.log"
sleep 1
press "$window" 8
wait_for $((score / 64 + 60)) "run 2 did not play to its score" \
  logged "replay ${base_url}runs/2: score $score, hit on the last frame" "$work/veldoran.log"
cmp -s "$data/VELDORAN_2.RPL" "$work/sent-2.RPL" || fail "run 2's replay was not kept as the site names it"
end_game

step "a replay file given alone, as the desktop opens a downloaded .RPL"
cp "$work/sent-2.RPL" "$work/VELDORAN_2.RPL"
start_game "$work/VELDORAN_2.RPL"
sleep 1
press "$window" 8
wait_for $((score / 64 + 60)) "the file did not play to its score" \
  logged "replay $work/VELDORAN_2.RPL: score $score, hit on the last frame" "$work/veldoran.log"
end_game

step "an address with no run behind it is said in a message"
start_game --replay "${base_url}runs/8.RPL"
wait_for 20 "the site was not asked for run 8" logged "GET /runs/8.RPL 404" "$work/site.log"
wait_for 10 "no message about the missing run" \
  bash -c "[ \$(xdotool search --onlyvisible --all --pid $game_pid --name '^VELDORAN\$' | wc -l) -ge 2 ]"
! logged "replay " "$work/veldoran.log" || fail "a missing run was played"
echo "PASS"
