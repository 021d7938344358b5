#!/usr/bin/env bash
# Runs the game's site behind nginx on this machine: N site processes on loopback ports of their
# own over one folder (public/, the database, their logs), and nginx in front of them serving
# public/ itself over HTTPS and passing submissions on. nginx keeps everything of its own (the
# filled config, pid, logs, temporary files) in the folder's nginx/. It runs as the user who
# starts it, never as root; Ctrl+C or SIGTERM stops nginx and the site processes.
#   scripts/site-nginx.sh --home DIR --listen ADDR:PORT --cert FILE --key FILE
#                         [--processes N] [--site PROGRAM] [--locations FILE]
#                         [-- more "veldoran-site serve" options]
# --cert is the server's certificate chain (PEM), --key its key. Options after -- go to every
# site process (for instance --database postgresql://… to share one PostgreSQL across machines).
# Build first (scripts/build.sh); --site defaults to build/site/veldoran-site, --locations (nginx's
# locations, written by the build from the site's address table) to nginx-locations.conf beside it.
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true

here=$(cd "$(dirname "$0")/.." && pwd)
template=$here/site/nginx/veldoran-site.conf.in
site=$here/build/site/veldoran-site
home='' listen='' cert='' key='' processes=2 locations=''
extra=()

fail() { echo "site-nginx: $*" >&2; exit 1; }

while (($#)); do
  case $1 in
    --home) home=$2; shift 2 ;;
    --listen) listen=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --processes) processes=$2; shift 2 ;;
    --site) site=$2; shift 2 ;;
    --locations) locations=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) fail "unknown option $1" ;;
  esac
done
[ -n "$home" ] && [ -n "$listen" ] && [ -n "$cert" ] && [ -n "$key" ] \
  || fail "needs --home, --listen, --cert and --key"
[[ $processes =~ ^[1-9][0-9]?$ ]] || fail "--processes must be 1 to 99"
[ "$(id -u)" -ne 0 ] || fail "run it as the site's own user, not as root"
locations=${locations:-$(dirname "$site")/nginx-locations.conf}
[ -f "$locations" ] || fail "no nginx locations at $locations (build veldoran_nginx_locations, or give --locations)"
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || fail "nginx is not installed (scripts/setup.sh installs it)"

mkdir -p "$home/public"
home=$(cd "$home" && pwd)
cert=$(cd "$(dirname "$cert")" && pwd)/$(basename "$cert")
key=$(cd "$(dirname "$key")" && pwd)/$(basename "$key")
run=$home/nginx
mkdir -p "$run/tmp"
# The paths stand quoted in nginx's config, where " \ and $ would mean something else.
for path in "$home" "$cert" "$key"; do
  [[ $path != *[\"\\\$]* ]] || fail "a path with \", \\ or \$ cannot stand in nginx's config: $path"
done

# nginx raises its workers' limit of open files to its worker_rlimit_nofile, which a user who is
# not root can only do up to the hard limit: below it, nginx would run short of descriptors.
files=$(sed -n 's/^worker_rlimit_nofile \([0-9]*\);.*/\1/p' "$template")
hard=$(ulimit -Hn)
[ -z "$files" ] || [ "$hard" = unlimited ] || [ "$hard" -ge "$files" ] \
  || echo "site-nginx: warning: the hard limit of open files is $hard, below nginx's $files (ulimit -Hn)" >&2

pids=()
stop() {
  trap - EXIT INT TERM
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 143' INT TERM

# Each site process takes a free loopback port and prints it; its requests go to its own log.
# Every connection it gets comes from nginx's one address, so its limit of connections per
# address is raised to what nginx itself can open (2 workers of 4096 connections, two to a
# request); nginx holds the limit per client.
servers=''
for ((i = 1; i <= processes; i++)); do
  : >"$run/site-$i.port"
  "$site" serve --home "$home" --listen 127.0.0.1:0 --base-url "https://$listen/" \
    --log "$home/site-$i.log" --trust-forwarded-for --connections-per-address 4096 "${extra[@]}" \
    >"$run/site-$i.port" &
  pids+=($!)
  for ((t = 0; t < 300; t++)); do
    [ -s "$run/site-$i.port" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || fail "site process $i did not start (see $home/site-$i.log)"
    sleep 0.1
  done
  port=$(head -1 "$run/site-$i.port")
  [[ $port =~ ^[0-9]+$ ]] || fail "site process $i gave no port within 30 s"
  servers+="        server 127.0.0.1:$port;"$'\n'
done

conf=$(<"$template")
conf=${conf//@RUN@/$run}
conf=${conf//@LISTEN@/$listen}
conf=${conf//@CERT@/$cert}
conf=${conf//@KEY@/$key}
conf=${conf//@PUBLIC@/$home/public}
conf=${conf//@SERVERS@/${servers%$'\n'}}
conf=${conf//@LOCATIONS@/$(<"$locations")}
printf '%s\n' "$conf" >"$run/nginx.conf"

nginx_args=(-p "$run/" -c "$run/nginx.conf" -e "$run/error.log")
"$nginx" "${nginx_args[@]}" -t -q || fail "nginx does not accept $run/nginx.conf"
"$nginx" "${nginx_args[@]}" -g 'daemon off;' &
pids+=($!)
echo "serving https://$listen/ (site processes: $processes; nginx's log: $run/error.log)"

# Whichever stops first, nginx or a site process, stops the rest.
wait -n || true
fail "a process stopped; stopping the rest"
