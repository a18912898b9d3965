#!/usr/bin/env bash
# Runs the benchmarks: the C++ micro-benchmarks, then the whole-process figures under a private
# virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

"$build/bench/bench_assets" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 0.5
DISPLAY=$display node bench/startup.mjs "$build"
