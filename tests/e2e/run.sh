#!/usr/bin/env bash
# Runs the end-to-end tests in a private X display.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/xvfb.sh
start_private_display
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# A stuck test fails after ten minutes instead of holding the run.
node --test --test-concurrency=1 --test-timeout=600000 "${@:-tests/e2e/}"
