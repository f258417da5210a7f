#!/usr/bin/env bash
# Builds and runs kestravon-server on this desktop, or on a virtual display
# (Xvfb with a tray) when there is none. The status server starts this
# machine's job server and attaches the simulated device. Arguments go to
# kestravon-server (for example "I" to start in the tray). In a Wayland
# session kestravon-server runs through XWayland by itself, and says so.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
./scripts/build.sh "$top/build"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  display=:77
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  trayer --edge bottom --align right --widthtype request --height 24 --transparent false >/dev/null 2>&1 &
  pids+=($!)
  echo "Virtual display $DISPLAY (see it with: x11vnc -display $DISPLAY, or screenshots with xwd)"
fi

# A first run makes this machine the job server's machine with a simulated
# Kestravon R200 on LPT1:, as the product's installer would.
profile=${KESTRAVON_PROFILE:-${XDG_CONFIG_HOME:-$HOME/.config}/kestravon/kestravon.ini}
if [ ! -f "$profile" ]; then
  echo "First run: this machine runs the job server, with a simulated Kestravon R200 ($profile)."
  ./build/bin/kestravon-ctl setup server --device-model 11 --device-name "Kestravon R200" --port 1 --port-mode 3
fi

echo "Play the device with build/bin/kestravon-ctl, for example: kestravon-ctl job print --name Report --pages 5"
./build/bin/kestravon-server "$@"
