#!/usr/bin/env bash
# The owner's desktop on a client machine beside a hostile host, both
# network namespaces joined to the server machine (machines.sh): in
# "client", under Xvfb with trayer and a session bus, the status server is
# logged in to the server machine's job server over TLS. The hostile host
# then holds a hundred pre-login connections from one of its two addresses
# (half never beginning TLS, half finishing it and saying nothing more,
# those closed opened again) and guesses the owner's secret from the other
# with the real kestravon-ctl until it is made to wait. Read as a screen reader reads it (AT-SPI) every 0.3 s throughout,
# the status window never says the job server is not responding; the status
# server keeps its session, and the owner logs in again from the client
# machine during the flood.
# Usage: hostile_desktop_e2e.sh BIN_DIR [ARTIFACTS_DIR]. Skipped (77) with a
# sentence where no namespaces can be made.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
secret="owner's desktop secret"

# ---- The server machine, and the hostile host's profile ----
if [ "${1:-}" != --client-machine ]; then
  bin=$1
  artifacts=${2:-}
  fail() { echo "FAIL: $*" >&2; exit 1; }
  source "$here/machines.sh"
  tmp=$(mktemp -d /tmp/kv-hostile-desktop.XXXXXX)
  jobd_pid=""
  cleanup() {
    if [ -n "$jobd_pid" ]; then kill "$jobd_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    remove_machines
    rm -rf "$tmp"
  }
  trap cleanup EXIT
  make_machines office-server=10.203.0.1
  add_client_machine hostile 7 office-server
  ip -n "$hostile" addr add 10.203.7.3/24 dev veth-c

  dir=$tmp/server
  mkdir -m 700 -p "$dir/run" "$tmp/hostile"
  on_server() { ip netns exec "$server" env KESTRAVON_PROFILE="$dir/kestravon.ini" "$@"; }
  on_server "$bin/kestravon-ctl" setup server >/dev/null || fail "setup server failed"
  printf '%s\n' "$secret" | on_server "$bin/kestravon-jobd" --db "$dir/jobd.db" --set-secret "$(id -un)" 2>/dev/null \
    || fail "the secret could not be stored"
  on_server "$bin/kestravon-jobd" --db "$dir/jobd.db" --fingerprint >"$dir/fingerprint"
  # ip netns exec and env replace themselves with the daemon: $! is its pid.
  ip netns exec "$server" env KESTRAVON_PROFILE="$dir/kestravon.ini" "$bin/kestravon-jobd" --foreground \
    --socket "$dir/run/jobd.sock" --db "$dir/jobd.db" --listen 10.203.0.1:7010 --listen 10.203.7.1:7010 \
    2>"$dir/jobd.log" &
  jobd_pid=$!
  for i in $(seq 100); do
    grep -q "also serving 10.203.7.1:7010" "$dir/jobd.log" 2>/dev/null && break
    kill -0 "$jobd_pid" 2>/dev/null || fail "kestravon-jobd ended: $(tail -3 "$dir/jobd.log")"
    sleep 0.1
  done
  grep -q "also serving 10.203.7.1:7010" "$dir/jobd.log" || fail "kestravon-jobd does not serve its two addresses"
  on_server "$bin/kestravon-ctl" device attach --socket "$dir/run/jobd.sock" >/dev/null \
    || fail "the device was not attached"
  on_hostile() { ip netns exec "$hostile" env KESTRAVON_PROFILE="$tmp/hostile/kestravon.ini" "$@"; }
  on_hostile "$bin/kestravon-ctl" setup client --default-server office-server:7010 >/dev/null \
    || fail "setup client failed on the hostile host"
  on_hostile "$bin/kestravon-ctl" server trust office-server --fingerprint "$(cat "$dir/fingerprint")" >/dev/null \
    || fail "server trust failed on the hostile host"

  ip netns exec "$client" env KV_SERVER_NS="$server" KV_SERVER_DIR="$dir" KV_HOSTILE_NS="$hostile" \
    KV_HOSTILE_PROFILE="$tmp/hostile/kestravon.ini" KESTRAVON_JOBD_SECRET="$secret" \
    dbus-run-session -- "$here/$(basename "$0")" --client-machine "$bin" "$artifacts"
  exit
fi

# ---- The client machine ----
shift
source "$here/lib.sh"
begin_e2e "$@"
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$E2E_TMP/server.err" ]; then tail -5 "$E2E_TMP/server.err" >&2; fi
  exit 1
}
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
probe() { /usr/bin/python3 "$here/a11y_probe.py" "$@"; }
ctl() { "$bin/kestravon-ctl" "$@" >/dev/null 2>&1; }
jobd_log=$KV_SERVER_DIR/jobd.log
on_hostile() {
  ip netns exec "$KV_HOSTILE_NS" env KESTRAVON_PROFILE="$KV_HOSTILE_PROFILE" KESTRAVON_JOBD_SECRET="a guess" "$@"
}
# The sessions of the server machine's job server, its query's own included.
sessions() {
  ip netns exec "$KV_SERVER_NS" env KESTRAVON_PROFILE="$KV_SERVER_DIR/kestravon.ini" "$bin/kestravon-ctl" server show \
    --socket "$KV_SERVER_DIR/run/jobd.sock" 2>/dev/null | awk '$1 == "sessions:" {print $2; exit}' || true
}
status_server_on() { [ "$(sessions)" = 2 ]; }
described() { [ "$(probe description 2>/dev/null)" = "$1" ]; }
idle='Idle...  '
not_responding='Warning:  The job server is not responding.'

start_tray
ctl setup client --default-server office-server:7010 || fail "setup client failed"
ctl server trust office-server --fingerprint "$(cat "$KV_SERVER_DIR/fingerprint")" || fail "server trust failed"
start_status_server
wait_for 10 probe name || fail "the status window is not on the accessibility bus: $(probe name 2>&1)"
wait_for 10 status_server_on || fail "the status server has no session on the job server (sessions: $(sessions))"
wait_for 10 described "$idle" || fail "the window does not show idle: '$(probe description)'"

# The window, read every 0.3 s from before the flood until after it.
probe watch 60 0.3 >"$E2E_TMP/watched" 2>"$E2E_TMP/watch.err" &
watcher=$!
E2E_PIDS+=("$watcher")
watched() { [ "$(grep -c . "$E2E_TMP/watched")" -ge "$1" ]; }
wait_for 10 watched 1 || fail "the window could not be read: $(cat "$E2E_TMP/watch.err")"

# The flood, from the host's second address: a hundred connections held, half never beginning TLS and half
# finishing it and saying nothing more; those the server closed are opened
# again five times a second. It ends by itself after 60 s at the latest.
ip netns exec "$KV_HOSTILE_NS" /usr/bin/python3 -c '
import select, socket, ssl, time
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
def dial(tls):
    try:
        s = socket.create_connection(("10.203.7.1", 7010), timeout=3, source_address=("10.203.7.3", 0))
        if tls:
            s = context.wrap_socket(s)
    except OSError:
        return None
    s.setblocking(False)
    return s
held = [dial(i % 2 == 1) for i in range(100)]
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    time.sleep(0.2)
    held = [s if s is not None else dial(i % 2 == 1) for i, s in enumerate(held)]
    readable, _, _ = select.select([s for s in held if s is not None], [], [], 0)
    for s in readable:
        try:
            closed = s.recv(1) == b""
        except ssl.SSLWantReadError:
            closed = False
        except OSError:
            closed = True
        if closed:
            s.close()
            held[held.index(s)] = None
' &
flood=$!
E2E_PIDS+=("$flood")
flood_started=$SECONDS
wait_for 10 grep -q "to make room: 8 from 10.203.7.3" "$jobd_log" \
  || fail "the flood did not fill the hostile host's pending logins: $(tail -3 "$jobd_log")"
echo "PASS: the hostile host holds its 8 pending logins"

# Meanwhile the host guesses the owner's secret with the real kestravon-ctl,
# one guess after another, from its other address: its own flood would
# otherwise push its guesses out of the pending logins. The guesses go on
# until it is made to wait and the flood has outlasted the TLS (3 s) and
# login (10 s) limits of its connections, so that the status server polls
# through their closing and opening again.
flood_lasted() { [ $((SECONDS - flood_started)) -ge 12 ]; }
slowed=""
guesses=0
until [ -n "$slowed" ] && flood_lasted; do
  [ "$guesses" -lt 80 ] || fail "80 guesses and the host was not made to wait (slowed at: ${slowed:-none})"
  guesses=$((guesses + 1))
  if answer=$(on_hostile "$bin/kestravon-ctl" server show --server office-server 2>&1); then
    fail "a wrong secret was taken: $answer"
  fi
  if grep -q "(LOGIN_SLOWED)" <<<"$answer"; then
    slowed=${slowed:-$guesses}
  elif ! grep -q "(AUTH_FAILED)" <<<"$answer"; then
    fail "guess $guesses was not refused as a wrong secret: $answer"
  fi
  sleep 0.2
done
echo "PASS: the hostile host must wait from guess $slowed on ($guesses guesses)"
grep -q 'failed login of user "'"$(id -un)"'" from 10.203.7.2' "$jobd_log" || fail "the guesses were not logged"
shown=$("$bin/kestravon-ctl" server show 2>&1) || fail "the owner could not log in again during the flood: $shown"
echo "PASS: the owner logs in again during the flood"
kill "$flood" 2>/dev/null || true
wait "$flood" 2>/dev/null || true
lines=$(grep -c . "$E2E_TMP/watched")
wait_for 10 watched $((lines + 2)) || fail "the window could no longer be read: $(cat "$E2E_TMP/watch.err")"
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true

if grep -qF "$not_responding" "$E2E_TMP/watched"; then
  fail "the window said the job server was not responding during the flood: $(grep -F -m1 "$not_responding" "$E2E_TMP/watched")"
fi
left=$(grep -vxF -e "$idle" -e "(none)" "$E2E_TMP/watched" | head -1 || true)
[ -z "$left" ] || fail "the window left idle during the flood: $left"
echo "PASS: the window read idle all $(grep -c . "$E2E_TMP/watched") times through the flood"
status_server_on || fail "the status server lost its session during the flood (sessions: $(sessions))"
status_picture_drawn || fail "the status server is no longer logged in: $(tail -3 "$E2E_TMP/server.err")"
echo "PASS: the status server keeps its session through the flood"
