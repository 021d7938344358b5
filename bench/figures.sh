#!/usr/bin/env bash
# Every figure of a frame's cost, each as the ratio it is judged by, in one run:
# a frame with 400 obstacles at display scale 2 in three modes and the background paint (processor
# time per 15.625 ms frame), the real program's processor share while playing, and its start-up
# against a bare Qt main window (and against a window with menu text and a painted field).
#   bench/figures.sh <build> [play seconds]
set -euo pipefail
build=${1:?usage: figures.sh <build> [play seconds]}
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
counter() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

# A game as it is played: its replay recorded (the third argument), where the benchmark has one.
frames=$("$build/bench/game_bench" --benchmark_filter='^BM_Frame/(16|48|24)/400(/1)?$' --benchmark_repetitions=5 \
         --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median')
for glyph in 16:normal 48:大荒れ 24:大海原; do
  share=$(grep -E "BM_Frame/${glyph%%:*}/400(/1)?_median" <<<"$frames" | counter frame_share_pct)
  printf 'one frame, 400 obstacles, scale 2, %s (%s px glyphs) / 15.625 ms: %.1f %%\n' "${glyph#*:}" "${glyph%%:*}" "$share"
done
paints=$("$build/bench/background_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null \
         | grep '_median')
worst=$(counter frame_share_pct <<<"$paints" | sort -g | tail -1)
mode=$(grep "=$worst" <<<"$paints" | sed -n 's|PaintAtScaleTwo/\([0-9]\).*|\1|p')
printf 'PaintBackground at scale 2, worst mode (%s) / 15.625 ms: %.1f %%\n' "$mode" "$worst"
printf 'the real program while playing, processor / wall: '
"$here/play-cpu.sh" "$build" "$seconds" | sed "s/.*: //"
"$here/startup-time.sh" "$build"
