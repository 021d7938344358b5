#!/usr/bin/env bash
# The site against nginx (Debian's, unprivileged, static files only) serving the same folder over
# loopback: list GETs alone and under idle and slow-header attackers, then floods against the
# site. Each row runs SECONDS (default 5); the whole run takes a few minutes.
# Run: bench/site-vs-nginx.sh <build dir> [seconds a row]
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-5}
exec "$build/bench/site_vs_nginx" --site "$build/site/veldoran-site" --seconds "$seconds"
