#!/usr/bin/env bash
# The per-sender limit of two builds' veldoran-site, one after the other in one run, so the
# figures share the machine's load: memory a sender, a lone submission's time with many senders
# counted, and the limit over two processes on one store. The benchmark program is the second
# build's. Run: bench/sender-limit.sh <before build> <after build> [senders]
set -euo pipefail
before=$(cd "${1:?before build dir}" && pwd)
after=$(cd "${2:?after build dir}" && pwd)
senders=${3:-100000}
for build in "$before" "$after"; do
  echo "=== $build/site/veldoran-site"
  QT_QPA_PLATFORM=offscreen "$after/bench/sender_limit_bench" --site "$build/site/veldoran-site" --senders "$senders"
done
