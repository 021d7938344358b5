# What the tests that drive the real programs under Xvfb share; sourced, not run. The sourcing
# script calls take_work_folder (its temporary folder `work`, and `pids` and `game_pid`, the
# processes to end on exit), and defines fail(), which the helpers call with what went wrong.

# take_work_folder: makes `work`; when the script ends, however it ends, the game and every
# process in `pids` are stopped and the folder removed.
take_work_folder() {
  work=$(mktemp -d)
  pids=()
  game_pid=
  trap end_work EXIT
}
end_work() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# in_own_network VARIABLE "$0" "$@": runs the script again in a network namespace of its own
# where the system allows one (VARIABLE marks the second run), so the port the programs are built
# with is free whatever else runs on the machine; then brings its loopback up.
in_own_network() {
  local marker=$1
  shift
  if [ -z "${!marker:-}" ] && unshare -rn true 2>/dev/null; then
    export "$marker=1"
    exec unshare -rn bash "$@"
  fi
  if [ -n "${!marker:-}" ]; then ip link set lo up; fi
}

step() { echo "--- $*"; }

# wait_for SECONDS DESCRIPTION COMMAND...: retries the command every 0.2 s.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || fail "$what (waited ${seconds} s)"
    sleep 0.2
  done
}

cp932() { iconv -f UTF-8 -t CP932; }

# Focuses a window and types keys, as a player does. A window that is not mapped yet (the main
# window coming back after the ranking window, on a loaded machine) cannot take the focus: wait
# for it, up to 10 s.
press() {
  sleep 0.3
  local tries=0
  until timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || fail "window $1 never took the focus"
    sleep 0.5
  done
  xdotool key "${@:2}"
}

# start_xvfb: an X server on a free display of its own choosing, the environment pointed at it.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 10 "Xvfb did not start" test -s "$work/display"
  export DISPLAY=":$(head -1 "$work/display")"
  export XDG_RUNTIME_DIR=$work
  unset QT_QPA_PLATFORM
}

# list_windows: every window shown, for a failure's report.
list_windows() {
  local w
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  window $w pid $(xdotool getwindowpid "$w" 2>/dev/null) \"$(xdotool getwindowname "$w")\""
  done
}
