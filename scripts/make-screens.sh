#!/usr/bin/env bash
# Makes the pictures of the status window in its main states (docs/screens)
# from the real programs on a private Xvfb display: idle, printing page 2 of
# 5, paper out, new fax, device unavailable. Needs a build in build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/build/bin
out=$top/docs/screens
mkdir -p "$out"

work=$(mktemp -d /tmp/kv-screens.XXXXXX)
export KESTRAVON_PROFILE=$work/kestravon.ini XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -d '\n' <"$work/display")

ctl() { "$bin/kestravon-ctl" "$@"; }
ctl setup server --device-model 11 --device-name "Kestravon R200" --port 1 --port-mode 3
"$bin/kestravon-server" 2>"$work/server.err" &
pids+=($!)

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Orvel Kestravon Server$' 2>/dev/null | head -1) || true
  [ -n "$window" ] && xwininfo -id "$window" | grep -q IsViewable && break
  sleep 0.1
done
[ -n "$window" ] || { echo "make-screens: the status window did not appear" >&2; exit 1; }
# A full repaint leaves the picture blank until the next 400 ms tick: take
# the picture again until its middle is drawn.
shot() {
  sleep "$2"
  for _ in $(seq 10); do
    import -window "$window" "$out/$1.png"
    convert "$out/$1.png" -crop 1x1+16+31 txt:- | grep -qi '#FFFFFF' || break
    sleep 0.15
  done
  echo "docs/screens/$1.png"
}

shot idle 4
ctl job print --name Quarterly --pages 5 --interval-ms 3000 --detach >/dev/null
shot printing 5.5
sleep 12
ctl job print --name Letters --pages 5 --interval-ms 1000 --condition-at 3 --status 16403 --end-state 4 --detach >/dev/null
shot paper-out 5
sleep 6
ctl inbox add >/dev/null
shot new-fax 3
ctl inbox clear >/dev/null
ctl device detach >/dev/null
# The hardware notice comes first; the window shows the new status once it is answered.
for _ in $(seq 50); do
  notice=$(xdotool search --name '^Kestravon Initialization$' 2>/dev/null | head -1) || true
  [ -n "$notice" ] && break
  sleep 0.1
done
[ -n "$notice" ] && { xdotool windowfocus --sync "$notice" 2>/dev/null || true; xdotool key Return; }
shot device-unavailable 2
