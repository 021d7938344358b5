#!/usr/bin/env bash
# One whole session of the real programs, as a player has it, under Xvfb and against the game's
# site served on the loopback address the programs are built with:
#   first start (the settings file appears; the updater finds a newer version and shows its list;
#   its download keeps nothing it cannot verify), the settings dialog with the hidden test label, ten test games
#   leaving their records, a normal game, a name typed at the prompt, Space fetching both net
#   lists, Enter to the next game, abort, End.
# Asserts on the files the programs leave and on the windows they show.
#   SessionTest.sh DELIVERED_DIR SITE_SERVER SITE_BASE_URL [UPDATE_PUBLIC_KEY]
# Runs in a network namespace of its own where the system allows one, so the built-in port is
# free whatever else runs on the machine.
# Exit 77 (skipped) when the site address is not on this machine or Xvfb/xdotool are missing.
set -euo pipefail
run_dir=$1
server_bin=$2
base_url=$3
public_key=${4:-}

if [[ ! $base_url =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)/$ ]]; then
  echo "SKIP: the programs are built for the site $base_url, not one on this machine"
  exit 77
fi
port=${BASH_REMATCH[2]}
for tool in Xvfb xdotool import compare iconv; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../common/XSession.sh"
in_own_network SESSION_NETNS "$0" "$@"

take_work_folder
fail() {
  echo "FAIL: $*"
  [ -f "$work/site.log" ] && { echo "site log:"; cat "$work/site.log"; }
  [ -f "$work/veldoran.log" ] && { echo "program output:"; tail -20 "$work/veldoran.log"; }
  if [ -n "${DISPLAY:-}" ]; then
    # SESSION_SHOTS=folder keeps the screen and the snapshots for a look afterwards.
    if [ -n "${SESSION_SHOTS:-}" ]; then
      mkdir -p "$SESSION_SHOTS" && ls -laR "$work" >"$SESSION_SHOTS/files.txt"; import -window root "$SESSION_SHOTS/screen.png" && cp "$work"/*.png "$SESSION_SHOTS/" || true
    fi
    echo "windows shown:"
    list_windows
  fi
  exit 1
}
visible() { xdotool search --onlyvisible "$@" 2>/dev/null | head -1; }
gone() { [ -z "$(xdotool search --onlyvisible "$@" 2>/dev/null)" ]; }
shown() { [ -n "$(xdotool search --onlyvisible "$@" 2>/dev/null)" ]; }
snapshot() { import -window root -crop "$3x$4+$1+$2" +repage "$work/$5.png"; }
differing_pixels() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }
# Presses a key on a dialog until it closes (a key that arrives before the dialog has taken the
# focus is lost, as it would be for a player).
dismiss() {
  local win=$1 key=$2 what=$3
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    press "$win" "$key"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      xwininfo -id "$win" 2>/dev/null | grep -q IsViewable || return 0
      sleep 0.2
    done
  done
  fail "$what did not close on $key"
}
records() { [ -f "$ranking" ] && grep -c $'\r$' "$ranking" || echo 0; }
has_records() { [ "$(records)" -ge "$1" ]; }

# The site: the version list (4.5 is newer than the installed 4.46), the package, both net lists.
month=$(date +%-m)
site=$work/site
mkdir -p "$site"
printf '4.5,"2024/03/01","重要","新しい海域"\r\n4.46,"2024/02/14","普通","最初の版"\r\n' | cp932 >"$site/veldoran_net_ver.txt"
printf '"ネット一位",99999,"東京"\r\n"二位",500,"大阪"\r\n' | cp932 >"$site/veldoran_net.txt"
printf '"今月一位",1234,"x"\r\n' | cp932 >"$site/veldoran_net_$month.txt"
head -c 70000 /dev/urandom >"$site/veldoran.zip"

# The player's folder, as unpacked: the version file beside the program, started from inside.
game_dir=$work/VELDORAN
cp -r "$run_dir" "$game_dir"
printf '4.46\r\n' >"$game_dir/veldoran_ver.ini"
data=$game_dir/DataFiles
ini=$data/VELDORAN.ini
ranking=$data/PELVARO-1616+.DAT

"$server_bin" "$site" "$port" >"$work/site.log" 2>&1 &
pids+=($!)
wait_for 10 "the site did not start on port $port: $(cat "$work/site.log")" grep -q listening "$work/site.log"

start_xvfb

step "first start"
(cd "$game_dir" && exec ./veldoran >"$work/veldoran.log" 2>&1) &
game_pid=$!
pids+=("$game_pid")
main=$(timeout 20 xdotool search --sync --onlyvisible --all --pid "$game_pid" --name '^VELDORAN$' | head -1) || fail "the main window did not appear"
wait_for 10 "no settings file after the first start" test -s "$ini"
printf '360,4110,1,0,0.5,16776960,16711680\r\n' | cmp -s - "$ini" || fail "first settings file: $(od -c "$ini")"

step "the updater offers version 4.5 and keeps no package it cannot verify"
updater=$(timeout 30 xdotool search --sync --name '^TESSAVIK 1\.0\.0$' | head -1) || fail "the updater window did not appear"
updater_pid=$(xdotool getwindowpid "$updater")
pids+=("$updater_pid")
found=$(timeout 20 xdotool search --sync --onlyvisible --all --pid "$updater_pid" --name '^VELDORAN$' | head -1) ||
  fail "the updater did not announce the newer version"
cmp -s "$site/veldoran_net_ver.txt" "$game_dir/veldoran_net_ver.dat" || fail "the updater's copy of the version list differs"
grep -q 'GET /veldoran_net_ver.txt 200' "$work/site.log" || fail "the updater did not fetch the version list"
dismiss "$found" Return "the announcement"
wait_for 10 "the updater window is not shown" shown --all --pid "$updater_pid" --name '^TESSAVIK 1\.0\.0$'
# ダウンロード (downloadButton at 120, 2280 twips, 1335 x 615). The site's package carries no
# signature: built without the publisher's key the updater does not fetch it and says where it
# is; built with one it fetches it once and refuses it.
xdotool mousemove --window "$updater" 52 172 click 1
said=$(timeout 30 xdotool search --sync --onlyvisible --all --pid "$updater_pid" --name '^TESSAVIK$' | head -1) ||
  fail "the download did not end with a message"
fetched=$(grep -c 'GET /veldoran.zip ' "$work/site.log" || true)
if [ -z "$public_key" ]; then
  [ "$fetched" = 0 ] || fail "an updater without the key fetched the package $fetched times"
else
  [ "$fetched" = 1 ] || fail "one click fetched the package $fetched times"
fi
[ ! -e "$game_dir/veldoran_new.zip" ] || fail "an unverified package was kept"
dismiss "$said" Return "the updater's message"
# 閉じる (closeButton at 120, 2880 twips) ends the updater.
xdotool mousemove --window "$updater" 52 212 click 1
wait_for 10 "the updater did not end on 閉じる" bash -c "! kill -0 $updater_pid 2>/dev/null"

step "settings dialog: the hidden label adds ten test games"
press "$main" F9
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^モード変更$' | head -1) || fail "the settings dialog did not open"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dialog")"
snapshot $((X + 216)) $((Y + 344)) 60 25 label_before
# noticeLabel at 3240, 5160 twips: invisible until clicked, then "TEST=10".
xdotool mousemove --window "$dialog" 226 354 click 1
sleep 0.5
snapshot $((X + 216)) $((Y + 344)) 60 25 label_after
[ "$(differing_pixels label_before label_after)" -gt 20 ] || fail "the hidden label shows nothing after the click"
# CLOSE (closeButton at 360, 5520 twips, 2895 x 855).
xdotool mousemove --window "$dialog" 120 396 click 1
wait_for 10 "the settings dialog did not close" gone --name '^モード変更$'

step "ten test games leave ten records"
press "$main" F5
wait_for 120 "the test games did not leave ten records" has_records 10
sleep 1
[ "$(records)" = 10 ] || fail "$(records) records after the test games"

step "a normal game, a name typed at the prompt"
prompt=
moves=(Right Down Left Up)
for i in $(seq 400); do
  for w in $(xdotool search --onlyvisible --all --pid "$game_pid" --name '^VELDORAN$' 2>/dev/null); do
    [ "$w" != "$main" ] && prompt=$w
  done
  [ -n "$prompt" ] && break
  kill -0 "$game_pid" 2>/dev/null || fail "the program ended during the normal game"
  # Roam the field, so the ship meets the obstacles sooner.
  xdotool keydown --window "$main" "${moves[i % 4]}"
  sleep 0.4
  xdotool keyup --window "$main" "${moves[i % 4]}"
done
[ -n "$prompt" ] || fail "the normal game did not end with the name prompt"
shown --name '^ランキング$' || fail "the ranking window is not shown behind the prompt"
sleep 0.3
timeout 5 xdotool windowfocus --sync "$prompt" || true
xdotool type 'Sailor 2008'
press "$prompt" Return
wait_for 10 "the record of the normal game was not saved" has_records 11
iconv -f CP932 -t UTF-8 "$ranking" | grep -q '^"Sailor00",[0-9]*,"'"$(date +%m-%d-%Y)"'"' ||
  fail "no record named Sailor00 for today: $(iconv -f CP932 -t UTF-8 "$ranking")"
[ "$(iconv -f CP932 -t UTF-8 "$ranking" | grep -c ",\"$(date +%m-%d-%Y)\"")" = 11 ] || fail "a record does not carry today's date"

step "Space fetches both net lists"
rank_window=$(visible --name '^ランキング$')
[ -n "$rank_window" ] || fail "the ranking window is gone before Space"
press "$rank_window" space
wait_for 20 "the net lists were not stored" test -s "$data/veldoran_net_$month.dat"
cmp -s "$site/veldoran_net.txt" "$data/veldoran_net.dat" || fail "the overall net list differs from the site's"
cmp -s "$site/veldoran_net_$month.txt" "$data/veldoran_net_$month.dat" || fail "the monthly net list differs from the site's"
grep -q "GET /veldoran_net_$month.txt 200" "$work/site.log" || fail "the monthly list was not fetched"

step "Enter: the next game"
sleep 1.2
press "$rank_window" Return
wait_for 10 "Enter did not close the ranking window" gone --name '^ランキング$'
wait_for 10 "the main window did not come back" shown --name '^VELDORAN$'
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"
snapshot "$X" "$Y" 640 420 playing1
sleep 0.5
snapshot "$X" "$Y" 640 420 playing2
[ "$(differing_pixels playing1 playing2)" -gt 0 ] || fail "the next game does not run"

step "abort, then End"
press "$main" ctrl+F5
sleep 1
snapshot "$X" "$Y" 640 420 idle1
sleep 0.5
snapshot "$X" "$Y" 640 420 idle2
[ "$(differing_pixels idle1 idle2)" = 0 ] || fail "the play field still moves after the abort"
kill -0 "$game_pid" 2>/dev/null || fail "the abort ended the program"
[ "$(records)" = 11 ] || fail "the aborted game left a record"
press "$main" ctrl+c
wait_for 10 "End did not end the program" bash -c "! kill -0 $game_pid 2>/dev/null"
printf '360,4110,1,0,0.5,16776960,16711680\r\n' | cmp -s - "$ini" || fail "settings file at the end: $(od -c "$ini")"

# Nothing else was left behind: the data folder holds the delivered files and these.
extra=$(cd "$data" && ls | grep -Ev '^(FontData|DATA-PELVARO\.TXT|RANDOM-(NAME|MYOJI|FULLNAME)\.TXT|VELDORAN\.HLP|VELDORAN_SENT\.DAT|TESSAVIK|qtbase_ja\.qm|VELDORAN\.ini|PELVARO-1616\+\.DAT|veldoran_net\.dat|veldoran_net_[0-9]+\.dat|VELDORAN_(LAST|BEST)\.RPL)$' || true)
[ -z "$extra" ] || fail "unexpected files in the data folder: $extra"
echo "1 passed, 0 failed"
