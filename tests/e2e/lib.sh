# Shared helpers of the end-to-end tests: a private Xvfb display, a private
# desktop registry and profile, and waiting for conditions with a deadline.
set -euo pipefail

E2E_TMP=$(mktemp -d /tmp/kv-e2e.XXXXXX)
export XDG_RUNTIME_DIR=$E2E_TMP/run
export KESTRAVON_PROFILE=$E2E_TMP/kestravon.ini
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
E2E_PIDS=()

e2e_cleanup() {
  for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb on a free display of the given size and exports DISPLAY.
start_display() {
  local size=$1 fd_file=$E2E_TMP/display
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  E2E_PIDS+=($!)
  wait_for 10 test -s "$fd_file" || fail "Xvfb did not start"
  export DISPLAY=:$(tr -d '\n' <"$fd_file")
}

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds or time runs out.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# The X window ids whose name is exactly $1.
windows_named() { xdotool search --name "^$1\$" 2>/dev/null || true; }
has_window() { [ -n "$(windows_named "$1")" ]; }
