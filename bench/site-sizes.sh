#!/usr/bin/env bash
# The site's load on stores of 0, 1 million and 10 million scores, filled by SQL and migrated by the
# site's own code: one process on SQLite, then one on a throwaway PostgreSQL cluster. Each size's
# accepted rate and submission latency are printed as a ratio to the empty store's. Loopback only;
# each size sends for SECONDS (default 30). Filling ten million scores takes minutes on each engine.
# With --new-month after the sizes, the stored scores were all made before this month, as on the
# first of a month, so every score sent changes this month's list.
# Run: bench/site-sizes.sh <build dir> [seconds] [sizes, default 0,1000000,10000000] [--new-month]
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-30}
sizes=${3:-0,1000000,10000000}
shift $(($# < 3 ? $# : 3))
load=$build/bench/site_load
site=$build/site/veldoran-site

echo "=== SQLite, one process"
"$load" --site "$site" --seconds "$seconds" --stored "$sizes" "$@"
echo "=== PostgreSQL, one process"
# A cluster in a folder of its own on a port of its own (-t), so that others' throwaway clusters
# on the same machine, named alike, are left alone.
port=$((20000 + RANDOM % 20000))
pg_virtualenv -t -c "-p $port" sh -c "'$load' --site '$site' --seconds '$seconds' --stored '$sizes' $* --database \"dbname=\$PGDATABASE host=\$PGHOST port=\$PGPORT\""
