#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR):
#   scripts/build.sh [--target TARGET]... [CMake configure arguments...]
# With no target it builds everything: the game, TESSAVIK, the site, the tests, the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
targets=()
while [ "${1:-}" = --target ]; do
  targets+=(--target "${2:?--target needs a name}")
  shift 2
done
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
