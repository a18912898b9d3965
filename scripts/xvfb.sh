# Sourced by the scripts that need a private virtual display: starts Xvfb on a free display
# number, waits for its socket, exports DISPLAY and stops the server when the script exits.
start_private_display() {
  local number
  for _ in $(seq 50); do
    number=$((90 + RANDOM % 400))
    [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] || break
  done
  Xvfb ":$number" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$number ]] && break
    sleep 0.05
  done
  export DISPLAY=":$number" NO_AT_BRIDGE=1
}
