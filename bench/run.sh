#!/usr/bin/env bash
# Runs the benchmarks: the C++ micro-benchmarks, then the whole-process figures under a private
# virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

for bench in bench_assets bench_base64 bench_text_detection; do
  "$build/bench/$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done
"$build/bench/recovery_bench" latency 2000
"$build/bench/recovery_bench" durability 200
if [[ -x $build/bench/converter/x2t_bench ]]; then
  "$build/bench/converter/x2t_bench"
fi

source scripts/xvfb.sh
start_private_display
node bench/startup.mjs "$build"
VELORA_BUILD_DIR="$build" node bench/open_recent.mjs
VELORA_BUILD_DIR="$build" node bench/open_deck.mjs
VELORA_BUILD_DIR="$build" node bench/slide_typing.mjs
VELORA_BUILD_DIR="$build" node bench/channel_limit.mjs
VELORA_BUILD_DIR="$build" node bench/cell_recalc.mjs
VELORA_BUILD_DIR="$build" node bench/word_typing.mjs
