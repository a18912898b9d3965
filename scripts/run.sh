#!/usr/bin/env bash
# Starts the program. Without a display it starts a virtual one, and once the page has painted its
# start screen it saves a screenshot of the window to <build>/screenshot.png.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
shift || true

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$build/velora-lite" "$@"
fi

source "$(dirname "$0")/xvfb.sh"
start_private_display

"$build/velora-lite" "$@" &
app=$!
echo "velora-lite runs on the virtual display $DISPLAY (process $app); stop it with Ctrl+C"

# The log of this process names the process id at the end of its instance id.
root="${TMPDIR:-/tmp}/velora-lite"
# The first start on a machine builds the font cache before the page loads: allow it two minutes.
for _ in $(seq 1200); do
  log=$(ls "$root"/js-debug-*-"$app".log 2>/dev/null | head -n 1 || true)
  if [[ -n $log ]] && grep -q '\[VL\] start screen shown' "$log"; then
    window=$(xdotool search --onlyvisible --pid "$app" --name 'Velora Zedi' | head -n 1 || true)
    import -window "${window:-root}" "$build/screenshot.png"
    echo "screenshot: $build/screenshot.png"
    break
  fi
  sleep 0.1
done

wait $app
