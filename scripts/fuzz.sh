#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $FUZZ_BUILD_DIR) and
#   scripts/fuzz.sh SECONDS [TARGET...]   fuzzes each target for SECONDS, starting from its seeds
#                                          in tests/fuzz/<target>/ (new inputs go to build-fuzz/corpus/)
#   scripts/fuzz.sh replay [TARGET...]    runs every seed of each target once
# A crash, a leak, a sanitizer report or a failed check stops with a non-zero status; the
# input is left in build-fuzz/artifacts/<target>/. Ends with one line per target: time,
# executions and crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:?usage: scripts/fuzz.sh SECONDS|replay [TARGET...]}
shift
scripts/setup.sh
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVELDORAN_FUZZ=ON -DVELDORAN_TESTS=OFF -DVELDORAN_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target veldoran_fuzzers --parallel "$(nproc)"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for d in tests/fuzz/*/; do
    t=$(basename "$d")
    if [ -x "$build_dir/fuzz/$t" ]; then targets+=("$t"); fi
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

summary=()
status=0
for t in "${targets[@]}"; do
  bin="$build_dir/fuzz/$t"
  seeds="tests/fuzz/$t"
  [ -x "$bin" ] || { echo "no fuzz target $t" >&2; exit 2; }
  [ -d "$seeds" ] || { echo "no seeds in $seeds" >&2; exit 2; }
  artifacts="$build_dir/artifacts/$t/"
  mkdir -p "$artifacts"
  dict=()
  if [ -f "tests/fuzz/$t.dict" ]; then dict=(-dict="tests/fuzz/$t.dict"); fi
  log="$build_dir/artifacts/$t.log"
  if [ "$mode" = replay ]; then
    # Each seed once, by name, so a failing one is named in the log.
    args=(-runs=1 "$seeds"/*)
  else
    corpus="$build_dir/corpus/$t"
    mkdir -p "$corpus"
    args=(-max_total_time="$mode" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          "${dict[@]}" "$corpus" "$seeds")
  fi
  start=$(date +%s)
  if "$bin" -artifact_prefix="$artifacts" "${args[@]}" >"$log" 2>&1; then
    result=0
  else
    result=1
    status=1
    tail -n 40 "$log" >&2
  fi
  elapsed=$(( $(date +%s) - start ))
  if [ "$mode" = replay ]; then
    execs=$(find "$seeds" -maxdepth 1 -type f | wc -l)
  else
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  fi
  crashes=$(find "$artifacts" -maxdepth 1 -type f | wc -l)
  summary+=("$(printf '%-22s %5ss %12s executions %3s crashes%s' "$t" "$elapsed" "${execs:-?}" "$crashes" \
    "$([ $result = 0 ] || echo '  FAILED')")")
done

echo "fuzz $mode:"
printf '  %s\n' "${summary[@]}"
failed=$(printf '%s\n' "${summary[@]}" | grep -c FAILED || true)
echo "fuzz: $(( ${#summary[@]} - failed )) passed, $failed failed"
exit $status
