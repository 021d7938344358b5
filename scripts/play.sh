#!/usr/bin/env bash
# Installs what is missing, builds the runnable folder (the game, TESSAVIK and the data they
# read; nothing of the site, the tests or the benchmarks) and starts the game. Arguments go to
# CMake's configure, for instance the line scripts/site.sh prints for its site.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --target veldoran_runnable "$@"
# From inside its folder, where the updater keeps its files, as a player starts it.
cd "${BUILD_DIR:-build}/VELDORAN"
exec ./veldoran
