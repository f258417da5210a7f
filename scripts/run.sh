#!/usr/bin/env bash
# Builds and runs kestravon-server on this desktop, or on a virtual display
# (Xvfb with a tray) when there is none. Arguments go to kestravon-server
# (for example "I" to start in the tray).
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

echo "The job server is not built yet (issue #3): the status server will report that it cannot start."
./build/bin/kestravon-server "$@"
