#!/usr/bin/env bash
# Builds the Windows programs (scripts/windows.sh tests) and tries them under wine on Xvfb:
#   1. the unit tests that need no X server, as Windows programs;
#   2. the packaged game, unpacked as a player has it, with nothing of the build on wine's paths:
#      its window with the Japanese menus (a screenshot), TESSAVIK started by it keeping the
#      signed package of a loopback site, then TESSAVIK alone refusing the same package unsigned;
#   3. a game played on F5 and named, whose kept replay the Linux build plays again to the score
#      the Windows game ranked.
# The Windows build is made for the loopback site the Linux build uses (http://127.0.0.1:8642/),
# with a throwaway publisher key kept in the cache folder. Screenshots go to
# build-windows/shots/. Not part of CI: a first run builds Qt (about half an hour).
#
#   scripts/windows-test.sh [--no-unit-tests]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${VELDORAN_WINDOWS_CACHE:-$HOME/.cache/veldoran-windows}"
build="${VELDORAN_WINDOWS_BUILD:-$repo/build-windows}"
port=8642
base_url="http://127.0.0.1:$port/"
unit_tests=1
[ "${1:-}" = --no-unit-tests ] && unit_tests=0

started=$SECONDS
elapsed() { echo "$((SECONDS - started)) s"; }

# The Linux build (the README's build/): the site program, and the game that plays the replay.
bash "$repo/scripts/windows.sh" libraries
linux="$repo/build"
[ -f "$linux/CMakeCache.txt" ] || cmake -G Ninja -S "$repo" -B "$linux" > /dev/null
cmake --build "$linux" -j "$(nproc)" --target veldoran-site veldoran_delivered
site_bin="$linux/site/veldoran-site"
# A throwaway publisher key, made once.
keys="$cache/test-keys"
mkdir -p "$keys"
[ -s "$keys/public.key" ] || "$site_bin" keygen --secret-key "$keys/secret.key" --public-key "$keys/public.key"

VELDORAN_SITE_BASE_URL="$base_url" VELDORAN_UPDATE_PUBLIC_KEY="$(tr -d '[:space:]' < "$keys/public.key")" \
  bash "$repo/scripts/windows.sh" tests
echo "built in $(elapsed)"

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  WINEPREFIX="$cache/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do [ -f "$log" ] && { echo "--- $log"; tail -20 "$log"; }; done
  [ -n "${DISPLAY:-}" ] && import -window root "$shots/failure.png" 2>/dev/null && echo "screen: $shots/failure.png"
  exit 1
}
source "$repo/tests/common/XSession.sh"
# find_window SECONDS PATTERN [EXCEPT]: the first shown window whose name matches, other than
# EXCEPT, polled (xdotool's --sync gives up when a window it looks at vanishes meanwhile).
find_window() {
  local seconds=$1 pattern=$2 except=${3:-} w
  for _ in $(seq $((seconds * 5))); do
    w=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | grep -vx "${except:-none}" | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
shots="$build/shots"
mkdir -p "$shots"

if [ "$unit_tests" = 1 ]; then
  step "the unit tests as Windows programs, under wine"
  ctest --test-dir "$build/windows" --output-on-failure || fail "a unit test failed under wine"
  echo "unit tests done at $(elapsed)"
fi

step "the package, unpacked as a player has it"
package=$(ls "$build"/VELDORAN-*-Windows-x86_64.zip)
unzip -q "$package" -d "$work"
game_dir="$work/VELDORAN"
data="$game_dir/DataFiles"
for f in veldoran.exe TESSAVIK.exe veldoran_ver.ini Qt6Core.dll platforms/qwindows.dll DataFiles/ipafont/ipag.ttf \
         DataFiles/FontData DataFiles/qtbase_ja.qm; do
  [ -e "$game_dir/$f" ] || fail "the package lacks $f"
done
printf '4.46\r\n' > "$game_dir/veldoran_ver.ini"

step "a loopback site with version 4.5 and its signed package"
site_home="$work/site"
head -c 70000 /dev/urandom > "$work/new-package.zip"
"$site_bin" publish --home "$site_home" --package "$work/new-package.zip" --version 4.5 --date 2026/12/14 \
  --importance 重要 --comment "新しい海域" --secret-key "$keys/secret.key" > "$work/publish.log" 2>&1 ||
  fail "publishing the package failed"
"$site_bin" serve --home "$site_home" --base-url "$base_url" --listen "127.0.0.1:$port" --log "$work/site.log" \
  > "$work/serve.log" 2>&1 &
pids+=($!)
wait_for 15 "the site did not listen on port $port" bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null

start_xvfb
# A window manager, as a player's desktop has: wine hands the focus between programs through it.
openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
export WINEPREFIX="$cache/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# A new wine prefix takes a while; made here so the windows below come in time.
"$wine" wineboot -i > "$work/wineboot.log" 2>&1 || true

step "the game starts and shows its window"
(cd "$game_dir" && exec "$wine" ./veldoran.exe > "$work/veldoran.log" 2>&1) &
pids+=($!)
main=$(find_window 90 '^VELDORAN$') || fail "the main window did not appear"
wait_for 20 "no settings file after the first start" test -s "$data/VELDORAN.ini"

step "TESSAVIK, started by the game, keeps the signed package"
# The game starts it minimised; its announcement brings the window back.
found=$(find_window 60 '^VELDORAN$' "$main") || fail "the updater did not announce the newer version"
sleep 1
import -window root "$shots/windows-updater-announcement.png"
press "$found" Return
updater=$(find_window 30 '^TESSAVIK 1\.0\.0$') || fail "the updater window did not appear"
sleep 1
xdotool mousemove --window "$updater" 52 172 click 1
wait_for 60 "the signed package was not kept" test -s "$game_dir/veldoran_new.zip"
cmp -s "$work/new-package.zip" "$game_dir/veldoran_new.zip" || fail "the kept package differs from the site's"
sleep 1
import -window root "$shots/windows-updater-kept.png"
said=$(find_window 10 '^完了$') || fail "the updater did not say 完了 after keeping the package"
press "$said" Return
sleep 0.5
xdotool mousemove --window "$updater" 52 212 click 1
wait_for 20 "the updater did not end on 閉じる" bash -c "! xdotool search --name '^TESSAVIK 1\.0\.0$' > /dev/null"

step "the main window with its Japanese menus"
# ファイル, the first menu of the bar.
xdotool mousemove --window "$main" 24 10 click 1
sleep 1
import -window root "$shots/windows-main-menu.png"
# Closed as it was opened; the main window keeps the focus.
xdotool mousemove --window "$main" 24 10 click 1
sleep 1

step "a game on F5, named at the prompt"
ranking="$data/PELVARO-1616+.DAT"
press "$main" F5
prompt=
moves=(Right Down Left Up)
for i in $(seq 600); do
  prompt=$(xdotool search --onlyvisible --name '^VELDORAN$' 2>/dev/null | grep -v "^$main$" | head -1 || true)
  [ -n "$prompt" ] && break
  xdotool keydown --window "$main" "${moves[i % 4]}"
  sleep 0.4
  xdotool keyup --window "$main" "${moves[i % 4]}"
done
[ -n "$prompt" ] || fail "the game did not end with the name prompt"
sleep 1
import -window root "$shots/windows-ranking-prompt.png"
# The window manager gives the prompt the focus; typed again while the prompt stays, since keys
# sent before it has the focus are lost.
for _ in 1 2 3 4 5; do
  sleep 0.5
  xdotool key ctrl+a
  xdotool type 'Wine 2026'
  xdotool key Return
  for _ in $(seq 25); do
    [ -s "$ranking" ] && break 2
    sleep 0.2
  done
  xwininfo -id "$prompt" 2>/dev/null | grep -q IsViewable || break
done
wait_for 20 "the game's record was not saved" test -s "$ranking"
score=$(iconv -f CP932 -t UTF-8 "$ranking" | sed -n 's/^"Wine[^"]*",\([0-9]*\),.*/\1/p' | head -1)
[ -n "$score" ] || fail "no record of the game: $(iconv -f CP932 -t UTF-8 "$ranking")"
[ -s "$data/VELDORAN_LAST.RPL" ] || fail "the game kept no replay"
cp "$data/VELDORAN_LAST.RPL" "$work/windows-game.RPL"
sleep 1
import -window root "$shots/windows-ranking.png"
echo "the Windows game scored $score"
WINEPREFIX="$cache/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
sleep 1

step "TESSAVIK alone refuses the same package unsigned"
rm -f "$game_dir/veldoran_new.zip" "$site_home/public/veldoran.zip.sig"
(cd "$game_dir" && exec "$wine" ./TESSAVIK.exe > "$work/tessavik.log" 2>&1) &
pids+=($!)
found=$(find_window 60 '^VELDORAN$') || fail "TESSAVIK alone announced nothing"
press "$found" Return
updater=$(find_window 30 '^TESSAVIK 1\.0\.0$') || fail "TESSAVIK alone did not show its window"
sleep 1
xdotool mousemove --window "$updater" 52 172 click 1
said=$(find_window 60 '^TESSAVIK$') || fail "the refused download said nothing"
sleep 1
import -window root "$shots/windows-updater-refused.png"
[ ! -e "$game_dir/veldoran_new.zip" ] || fail "an unsigned package was kept"
press "$said" Return
WINEPREFIX="$cache/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true

step "the Linux build plays the Windows game's replay to the same score"
linux_dir="$work/linux"
cp -r "$linux/delivered/VELDORAN" "$linux_dir"
(cd "$linux_dir" && exec ./veldoran --replay "$work/windows-game.RPL" > "$work/linux-replay.log" 2>&1) &
pids+=($!)
linux_main=$(find_window 30 '^VELDORAN$') || fail "the Linux game did not start"
sleep 1
press "$linux_main" 8
expected="replay $work/windows-game.RPL: score $score, hit on the last frame"
wait_for $((score / 64 + 90)) "the Linux build did not play the replay to $score" grep -qF "$expected" "$work/linux-replay.log"
echo "$expected"
echo "all passed in $(elapsed); screenshots in $shots"
