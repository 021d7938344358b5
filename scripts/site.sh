#!/usr/bin/env bash
# Installs what is missing, builds and runs the game's site on this machine for the built game:
# it listens at the address the game was built with and keeps everything (served files, the
# SQLite database, the log) in a folder of its own, by default ~/veldoran-site.
# Run: scripts/site.sh [folder]   (Ctrl+C stops it)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
home=${1:-$HOME/veldoran-site}
mkdir -p "$home"
echo "The site's folder: $home (log: $home/site.log)"
exec build/site/veldoran-site serve --home "$home"
