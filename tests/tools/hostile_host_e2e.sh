#!/usr/bin/env bash
# A hostile host on the office network, played by a network namespace of
# its own beside the server's and the owner's desktop: it keeps a hundred
# TCP connections open that never make a TLS handshake, and guesses the
# owner's secret over and over with the real kestravon-ctl. The job server
# takes no more than 8 of its pending connections at once (its oldest make
# room for its newest), refuses its guesses once they must wait
# (LOGIN_SLOWED), and the owner's desktop logs in during the flood and after
# the guesses as always.
# Usage: hostile_host_e2e.sh BIN_DIR. Skipped (77) with a sentence where no
# namespaces can be made.
set -euo pipefail
bin=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../e2e/machines.sh"

tmp=$(mktemp -d /tmp/kv-hostile.XXXXXX)
jobd_pid=""
flood_pid=""
cleanup() {
  if [ -n "$flood_pid" ]; then kill "$flood_pid" 2>/dev/null || true; wait "$flood_pid" 2>/dev/null || true; fi
  if [ -n "$jobd_pid" ]; then kill "$jobd_pid" 2>/dev/null || true; wait "$jobd_pid" 2>/dev/null || true; fi
  remove_machines
  rm -rf "$tmp"
}
trap cleanup EXIT
make_machines office-server=10.203.0.1
add_client_machine hostile 7 office-server

mkdir -m 700 -p "$tmp/server/run" "$tmp/client" "$tmp/hostile"
db=$tmp/server/data/jobd.db
socket=$tmp/server/run/jobd.sock
log=$tmp/server/jobd.log
secret="owner's secret"
on_server() { ip netns exec "$server" env KESTRAVON_PROFILE="$tmp/server/kestravon.ini" "$@"; }
on_client() {
  ip netns exec "$client" env KESTRAVON_PROFILE="$tmp/client/kestravon.ini" KESTRAVON_JOBD_SECRET="$secret" "$@"
}
on_hostile() {
  ip netns exec "$hostile" env KESTRAVON_PROFILE="$tmp/hostile/kestravon.ini" KESTRAVON_JOBD_SECRET="a guess" "$@"
}

printf '%s\n' "$secret" | on_server "$bin/kestravon-jobd" --db "$db" --set-secret "$(id -un)" 2>/dev/null \
  || fail "the secret could not be stored"
fingerprint=$(on_server "$bin/kestravon-jobd" --db "$db" --fingerprint)
ip netns exec "$server" env KESTRAVON_PROFILE="$tmp/server/kestravon.ini" "$bin/kestravon-jobd" --foreground \
  --socket "$socket" --db "$db" --listen 10.203.0.1:7010 --listen 10.203.7.1:7010 2>"$log" &
jobd_pid=$!
for i in $(seq 100); do
  grep -q "also serving 10.203.7.1:7010" "$log" 2>/dev/null && break
  kill -0 "$jobd_pid" 2>/dev/null || fail "kestravon-jobd ended: $(tail -3 "$log")"
  sleep 0.1
done
grep -q "also serving 10.203.7.1:7010" "$log" || fail "kestravon-jobd does not serve its two addresses"

for machine in client hostile; do
  "on_$machine" "$bin/kestravon-ctl" setup client --default-server office-server:7010 >/dev/null \
    || fail "setup client failed on the $machine machine"
  "on_$machine" "$bin/kestravon-ctl" server trust office-server --fingerprint "$fingerprint" >/dev/null \
    || fail "server trust failed on the $machine machine"
done

# The flood: a hundred connections held open, those the server closed
# opened again five times a second, none ever saying a word.
ip netns exec "$hostile" /usr/bin/python3 -c '
import socket, select, time
def dial():
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("10.203.7.1", 7010))
    return s
held = [dial() for _ in range(100)]
while True:
    time.sleep(0.2)
    readable, _, _ = select.select(held, [], [], 0)
    for s in readable:
        try:
            closed = s.recv(1) == b""
        except OSError:
            closed = True
        if closed:
            s.close()
            held[held.index(s)] = dial()
' &
flood_pid=$!
for i in $(seq 100); do grep -q "to make room: 8 from 10.203.7.2" "$log" && break; sleep 0.1; done
grep -q "to make room: 8 from 10.203.7.2" "$log" || fail "the flood was not held to 8: $(tail -3 "$log")"
echo "PASS: the flooding host holds no more than 8 pending logins"

# Meanwhile the owner's desktop logs in as always.
started=$(date +%s%N)
shown=$(on_client "$bin/kestravon-ctl" server show --server office-server 2>&1) \
  || fail "the owner could not log in during the flood: $shown"
echo "PASS: the owner logs in during the flood in $(( ($(date +%s%N) - started) / 1000000 )) ms"
kill "$flood_pid"
wait "$flood_pid" 2>/dev/null || true
flood_pid=""

# Guesses at the owner's secret, one after another, until the server makes the host wait.
slowed=""
for guess in $(seq 12); do
  if answer=$(on_hostile "$bin/kestravon-ctl" server show --server office-server 2>&1); then
    fail "a wrong secret was taken: $answer"
  fi
  if grep -q "takes no login of this user from here for a while: too many failed logins (LOGIN_SLOWED)" \
    <<<"$answer"; then
    slowed=$guess
    break
  fi
  grep -q "refused this user's secret (AUTH_FAILED)" <<<"$answer" \
    || fail "guess $guess was not refused as a wrong secret: $answer"
done
# Five are free; the sixth must wait a second after the fifth began, and
# each later one twice as long as the one before.
[ -n "$slowed" ] && [ "$slowed" -ge 6 ] || fail "guesses were not made to wait after the five free ones (slowed at: ${slowed:-none})"
echo "PASS: guess $slowed in a row must wait: $answer"
# The owner, at its own address, is not held back by them.
on_client "$bin/kestravon-ctl" server show --server office-server >/dev/null \
  || fail "the owner could not log in after the guesses"
echo "PASS: the owner logs in after the guesses"
grep -q 'failed login of user "'"$(id -un)"'" from 10.203.7.2' "$log" || fail "the guesses were not logged"
