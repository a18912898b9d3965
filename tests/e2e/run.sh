#!/usr/bin/env bash
# Runs the end-to-end tests in a private X display.
set -euo pipefail
cd "$(dirname "$0")/../.."

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X${display#:} ]] && break
  sleep 0.05
done

export DISPLAY=$display NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
node --test --test-concurrency=1 "${@:-tests/e2e/}"
