#!/usr/bin/env bash
# Runs the end-to-end tests in a private X display.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/xvfb.sh
start_private_display
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
node --test --test-concurrency=1 "${@:-tests/e2e/}"
