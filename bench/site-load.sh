#!/usr/bin/env bash
# The site's load benchmark on both databases: one process on SQLite, one on PostgreSQL, and two
# processes sharing one PostgreSQL. Loopback only; each part sends for SECONDS (default 30).
# Run: bench/site-load.sh <build dir> [seconds]
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-30}
load=$build/bench/site_load
site=$build/site/veldoran-site

echo "=== SQLite, one process"
"$load" --site "$site" --seconds "$seconds"
echo "=== PostgreSQL, one process"
pg_virtualenv sh -c "'$load' --site '$site' --seconds '$seconds' --database \"dbname=\$PGDATABASE host=\$PGHOST port=\$PGPORT\""
echo "=== PostgreSQL, two processes"
pg_virtualenv sh -c "'$load' --site '$site' --seconds '$seconds' --processes 2 --database \"dbname=\$PGDATABASE host=\$PGHOST port=\$PGPORT\""
