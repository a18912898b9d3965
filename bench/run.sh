#!/usr/bin/env bash
# Runs the benchmarks: the C++ micro-benchmarks, then the whole-process figures under a private
# virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

for bench in bench_assets bench_base64 bench_text_detection; do
  "$build/bench/$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done
if [[ -x $build/bench/converter/x2t_bench ]]; then
  "$build/bench/converter/x2t_bench"
fi

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 0.5
DISPLAY=$display node bench/startup.mjs "$build"
