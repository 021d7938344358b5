#!/usr/bin/env bash
# The HTTP libraries weighed for the site, on the same list GET over loopback: nginx (the
# yardstick), the site itself (Boost.Beast) and GNU libmicrohttpd (bench/MhdCandidate.cpp),
# each serving one folder with a 100 KB list. wrk drives 50 and 200 clients, on kept-alive
# connections and with a new connection per GET, then 200 kept-alive clients while 1,000 idle and
# 200 slow-header connections are held open. The limit of connections per address is lifted for
# all three (wrk connects from one address): this weighs the libraries, not their limits.
#   bench/http-candidates.sh <build> [seconds per row]
set -euo pipefail
build=$(cd "${1:?usage: bench/http-candidates.sh <build> [seconds]}" && pwd)
seconds=${2:-5}
for tool in wrk nginx python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "needs $tool (scripts/setup.sh installs it)" >&2; exit 2; }
done
[ -x "$build/bench/http_candidate_mhd" ] || { echo "needs $build/bench/http_candidate_mhd (libmicrohttpd-dev)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/public" "$work/nginx/logs"
python3 - "$work/public/list.txt" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    for i in range(3000):
        f.write(('"player%04d",%d,"03-14-2026"\r\n' % (i, 40000 - i * 11)).encode())
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port); site_port=$(free_port); mhd_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 8192; }
http {
  access_log off;  # on for the served folder below, as the site logs every request
  sendfile on;
  keepalive_timeout 5s;
  client_header_timeout 10s;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server { listen 127.0.0.1:$nginx_port backlog=4096; root $work/public; access_log $work/nginx/logs/access.log; }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/logs/stderr" &
pids+=($!)
"$build/site/veldoran-site" serve --public "$work/public" --database "$work/scores.sqlite" --log "$work/site.log" \
  --listen "127.0.0.1:$site_port" --connections-per-address 100000 >/dev/null &
pids+=($!)
site_pid=$!
"$build/bench/http_candidate_mhd" "$work/public" "$mhd_port" 100000 &
pids+=($!)
sleep 1

# Holds idle and slow-header connections open for the given seconds, from addresses of their own.
hold() {
  python3 - "$1" "$2" <<'PY' &
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
idle, slow = [], []
for i in range(1000):
    s = socket.socket(); s.bind(("127.0.2.%d" % (1 + i % 250), 0)); s.setblocking(False)
    try: s.connect(("127.0.0.1", port))
    except BlockingIOError: pass
    idle.append(s)
for i in range(200):
    s = socket.socket(); s.bind(("127.0.3.%d" % (1 + i % 250), 0)); s.settimeout(1)
    try: s.connect(("127.0.0.1", port)); slow.append(s)
    except OSError: pass
end = time.time() + seconds
while time.time() < end:
    for s in slow:
        try: s.send(b"G")
        except OSError: pass
    time.sleep(min(4, max(0, end - time.time())))
PY
  echo $!
}

row() {  # name port connections close|keep [hold]
  local name=$1 port=$2 c=$3 mode=$4 held=${5:-}
  local holder=""
  if [ -n "$held" ]; then holder=$(hold "$port" $((seconds + 3))); sleep 2; fi
  local header=()
  [ "$mode" = close ] && header=(-H "Connection: close")
  local out
  out=$(wrk -t2 -c"$c" -d"${seconds}s" --latency --timeout 5s "${header[@]}" "http://127.0.0.1:$port/list.txt" 2>&1)
  [ -n "$holder" ] && { kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; }
  local p50 p99 reqs errors
  p50=$(awk '$1=="50%"{print $2}' <<<"$out")
  p99=$(awk '$1=="99%"{print $2}' <<<"$out")
  reqs=$(awk '/requests in/{print $1}' <<<"$out")
  errors=$(awk '/Socket errors/{print $0}' <<<"$out" | sed 's/.*Socket errors: //')
  printf '%-8s %-34s p50 %-9s p99 %-9s requests %-8s %s\n' "$name" "$c clients, $mode${held:+, 1000 idle + 200 slow held}" \
    "$p50" "$p99" "$reqs" "${errors:-no socket errors}"
}

for load in "50 keep" "200 keep" "50 close" "200 close" "200 keep held"; do
  set -- $load
  row nginx "$nginx_port" "$@"
  row site "$site_port" "$@"
  row mhd "$mhd_port" "$@"
done
echo "site peak memory: $(awk '/VmHWM/{print $2, $3}' /proc/$site_pid/status)"
