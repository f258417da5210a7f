#!/usr/bin/env bash
# Two machines played by two network namespaces joined by a veth pair, with
# addresses that exist only inside them: kestravon-jobd with a device in
# "server" listens on its veth address; in "client", kestravon-ctl finds it
# by host name, records its key, plays a print job and reads it back. Then
# the server's key is made anew and the client refuses it with a sentence
# naming the server and the file to edit, and plain TCP gets no session. A
# name service that never answers holds the client no longer than its
# connect limit.
# Usage: remote_server_e2e.sh BIN_DIR. Skipped (77) with a sentence where no
# namespaces can be made.
set -euo pipefail
bin=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/../e2e/machines.sh"

tmp=$(mktemp -d /tmp/kv-remote.XXXXXX)
jobd_pid=""
sink_pid=""
stop_jobd() {
  [ -n "$jobd_pid" ] || return 0
  kill "$jobd_pid" 2>/dev/null || true
  wait "$jobd_pid" 2>/dev/null || true
  jobd_pid=""
}
cleanup() {
  stop_jobd
  if [ -n "$sink_pid" ]; then kill "$sink_pid" 2>/dev/null || true; fi
  remove_machines
  rm -rf "$tmp"
}
trap cleanup EXIT
make_machines office-server=10.203.0.1

mkdir -m 700 -p "$tmp/server/run" "$tmp/client"
db=$tmp/server/data/jobd.db
socket=$tmp/server/run/jobd.sock
secret="remote secret"
on_server() { ip netns exec "$server" env KESTRAVON_PROFILE="$tmp/server/kestravon.ini" "$@"; }
on_client() {
  ip netns exec "$client" env KESTRAVON_PROFILE="$tmp/client/kestravon.ini" KESTRAVON_JOBD_SECRET="$secret" "$@"
}

# ip netns exec and env replace themselves with the daemon: $! is its pid.
start_jobd() {
  log=$tmp/server/jobd-$1.log
  ip netns exec "$server" env KESTRAVON_PROFILE="$tmp/server/kestravon.ini" "$bin/kestravon-jobd" --foreground \
    --socket "$socket" --db "$db" --listen 10.203.0.1:7010 2>"$log" &
  jobd_pid=$!
  local i
  for i in $(seq 100); do
    grep -q "also serving 10.203.0.1:7010" "$log" 2>/dev/null && return 0
    kill -0 "$jobd_pid" 2>/dev/null || fail "kestravon-jobd ended: $(tail -3 "$log")"
    sleep 0.1
  done
  fail "kestravon-jobd does not serve 10.203.0.1:7010: $(tail -3 "$log")"
}

# The server: a user's secret, the daemon, and the device attached over the local socket.
printf '%s\n' "$secret" | on_server "$bin/kestravon-jobd" --db "$db" --set-secret "$(id -un)" 2>/dev/null \
  || fail "the secret could not be stored"
fingerprint=$(on_server "$bin/kestravon-jobd" --db "$db" --fingerprint)
start_jobd first
on_server "$bin/kestravon-ctl" device attach --socket "$socket" >/dev/null || fail "the device was not attached"

# The client: the server by name, its key checked against what the server printed.
on_client "$bin/kestravon-ctl" setup client --default-server office-server:7010 >/dev/null \
  || fail "setup client failed"
trusted=$(on_client "$bin/kestravon-ctl" server trust office-server --fingerprint "$fingerprint" --json) \
  || fail "server trust failed"
grep -q "\"fingerprint\":\"$fingerprint\"" <<<"$trusted" || fail "server trust showed another key: $trusted"
grep -qx "office-server:7010 $fingerprint" "$tmp/client/known_servers" || fail "the key was not recorded"

job=$(on_client "$bin/kestravon-ctl" job print --server office-server --name Remote --pages 3 --interval-ms 50 --json) \
  || fail "the print job could not be played over TLS"
id=$(sed -n 's/.*"job":\([0-9]*\).*/\1/p' <<<"$job")
[ -n "$id" ] || fail "job print reported no job: $job"
shown=$(on_client "$bin/kestravon-ctl" job show "$id" --server office-server --json) || fail "job show failed"
grep -q '"name":"Remote"' <<<"$shown" || fail "the job read back is not the one played: $shown"
on_server "$bin/kestravon-ctl" job show "$id" --socket "$socket" --json | grep -q '"name":"Remote"' \
  || fail "the server does not hold the played job"
echo "PASS: a print job played and read back across the namespaces over TLS"

# A new key on the server: the client refuses it and names the server and the file.
stop_jobd
rm -f "$db.key" "$db.crt"
start_jobd new-key
if refused=$(on_client "$bin/kestravon-ctl" server show --server office-server 2>&1); then
  fail "a changed key was accepted: $refused"
fi
grep -q "the job server at office-server:7010 shows the key" <<<"$refused" || fail "no clear refusal: $refused"
grep -q "remove the line office-server:7010 from $tmp/client/known_servers" <<<"$refused" \
  || fail "the refusal does not name the file to edit: $refused"
echo "PASS: a changed key is refused: $refused"

# Plain TCP, a HELLO frame in the clear: no frame comes back and the server closes.
reply=$(ip netns exec "$client" timeout 15 bash -c '
  exec 3<>/dev/tcp/10.203.0.1/7010
  printf "\x10\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x4b\x56\x4a\x44\x01\x00\x01\x00" >&3
  od -An -tx1 <&3 2>/dev/null || true' | tr -d ' \n') || fail "the server did not close a plain TCP connection"
[ "${reply:0:2}" != "10" ] || fail "a frame came back in the clear: $reply"
grep -q "refusing a connection from 10.203.0.2:[0-9]*: no TLS 1.3 handshake" "$log" \
  || fail "the server did not log the refusal: $(tail -3 "$log")"
echo "PASS: plain TCP is refused (answer: ${reply:-nothing})"

# A name service that takes every question and never answers (the client's
# name service is 10.203.0.1:53, machines.sh): the lookup is given up at the
# connect limit (3 s for kestravon-ctl), long before the resolver's 10 s.
ip netns exec "$server" /usr/bin/python3 -c '
import socket, time
sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sink.bind(("10.203.0.1", 53))
time.sleep(60)' &
sink_pid=$!
sink_listens() { ip netns exec "$server" ss -Hlun 'sport = :53' | grep -q 10.203.0.1; }
for i in $(seq 50); do sink_listens && break; sleep 0.1; done
sink_listens || fail "the silent name service did not start"
on_client "$bin/kestravon-ctl" setup client --default-server silent.example:7010 >/dev/null || fail "setup client failed"
started=$SECONDS
if unanswered=$(on_client "$bin/kestravon-ctl" server show 2>&1); then
  fail "a host no name service answers for was reached: $unanswered"
fi
grep -q "the host silent.example could not be looked up in time" <<<"$unanswered" \
  || fail "no clear sentence for a name service that does not answer: $unanswered"
[ $((SECONDS - started)) -lt 9 ] || fail "the lookup held the client $((SECONDS - started)) s"
echo "PASS: a name service that does not answer: $unanswered"
