#!/usr/bin/env bash
# Installs what is missing, builds and starts the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
# From inside its folder, where the updater keeps its files, as a player starts it.
cd build/VELDORAN
exec ./veldoran
