#!/usr/bin/env bash
# The job server against one hostile host, on loopback: sources are told
# apart by address, so the floods come from 127.0.0.2 and up and the
# legitimate clients from 127.0.0.1. Prints:
# - a full TLS login of the owner (right secret) before and during a flood of
#   64 pre-login connections from one source (32 that never begin TLS, 32
#   that finish it and never log in; those the daemon closes are opened again);
# - the guesses one source gets at the owner's user in GUESS_SECONDS of wrong
#   proofs made as fast as the daemon lets them, extrapolated to an hour,
#   beside the throttle's own figures;
# - the daemon's CPU (utime + stime from /proc) during a flood of complete
#   TLS handshakes from four sources, and the local socket's round trip
#   (p50 / p99) measured meanwhile, beside both when quiet.
# The daemon runs on the first of CORES, every client on the second, the
# floods at a lower priority (nice 10) so that the measuring clients are not
# queued behind them.
# Usage: bench/hostile_host_bench.sh BUILD/bin [CORES] [GUESS_SECONDS]
# (defaults 2,3 and 90). Bounded in time; leaves no process or file.
set -euo pipefail
bin=${1:?usage: hostile_host_bench.sh BUILD/bin [CORES] [GUESS_SECONDS]}
cores=${2:-2,3}
guess_seconds=${3:-90}
daemon_core=${cores%%,*}
client_core=${cores##*,}
scratch=$(mktemp -d /tmp/kv-hostile-bench.XXXXXX)
jobd_pid=""
floods=()
cleanup() {
  local p
  for p in "${floods[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$jobd_pid" ]; then kill "$jobd_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

secret="bench owner's secret"
db=$scratch/data/jobd.db
socket=$scratch/run/jobd.sock
known=$scratch/known_servers
mkdir -m 700 "$scratch/run" "$scratch/data"
printf '%s\n' "$secret" | "$bin/kestravon-jobd" --db "$db" --set-secret "$(id -un)" 2>/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
KESTRAVON_PROFILE=$scratch/kestravon.ini taskset -c "$daemon_core" "$bin/kestravon-jobd" --foreground \
  --socket "$socket" --db "$db" --listen "127.0.0.1:$port" 2>"$scratch/jobd.log" &
jobd_pid=$!
probe() { taskset -c "$client_core" "$bin/hostile_probe" "$@"; }
probe wait "$socket"
for _ in $(seq 100); do
  grep -q "also serving 127.0.0.1:$port" "$scratch/jobd.log" && break
  sleep 0.1
done

# flood MODE SECONDS SOURCE...: one client per source, on the client core, for SECONDS.
# MODE pending: 64 connections held, half never beginning TLS, half finishing it and
# saying nothing more; closed ones opened again every 0.1 s.
# MODE handshakes: complete TLS handshakes one after another, each connection then closed.
# Each writes how many connections it made to $scratch/flood-SOURCE.
flood() {
  local mode=$1 seconds=$2 source
  shift 2
  for source in "$@"; do
    taskset -c "$client_core" nice -n 10 python3 - "$mode" "$seconds" "$source" "$port" "$scratch/flood-$source" <<'EOF' &
import select, socket, ssl, sys, time
mode, seconds, source, port, out = sys.argv[1], float(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
context.minimum_version = ssl.TLSVersion.TLSv1_3
deadline = time.monotonic() + seconds
made = 0
def dial(tls):
    global made
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
    except OSError:
        return None
    made += 1
    if tls:
        try:
            s = context.wrap_socket(s)
        except (OSError, ssl.SSLError):
            pass
    s.setblocking(False)
    return s
if mode == "pending":
    held = [dial(i % 2 == 1) for i in range(64)]
    while time.monotonic() < deadline:
        time.sleep(0.1)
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
                i = held.index(s)
                s.close()
                held[i] = dial(i % 2 == 1)
else:
    while time.monotonic() < deadline:
        try:
            with context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=5,
                                                              source_address=(source, 0))):
                made += 1
        except (OSError, ssl.SSLError):
            pass
open(out, "w").write(f"{made}\n")
EOF
    floods+=("$!")
  done
}
wait_floods() {
  local p
  for p in "${floods[@]}"; do wait "$p" || true; done
  floods=()
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$jobd_pid/stat"; }
summary() { sort -n | awk '{v[NR] = $1} END {if (NR) printf "%.0f ms median, %.0f ms worst (%d rounds)", v[int((NR + 1) / 2)], v[NR], NR; else printf "none"}'; }

rounds=7
quiet_logins=$(KESTRAVON_JOBD_SECRET=$secret probe login 127.0.0.1 "$port" "$known" "$rounds")
flood pending 30 127.0.0.2
sleep 1
flooded_logins=$(KESTRAVON_JOBD_SECRET=$secret probe login 127.0.0.1 "$port" "$known" "$rounds")
for p in "${floods[@]}"; do kill "$p" 2>/dev/null || true; done
wait_floods
failed_logins=$(grep -c failed <<<"$flooded_logins$quiet_logins" || true)

quiet_rtt=$(probe rtt "$socket" 5)
ticks=$(getconf CLK_TCK)
flood handshakes 12 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5
sleep 1
before=$(cpu_ticks)
started=$(date +%s%N)
flooded_rtt=$(probe rtt "$socket" 10)
after=$(cpu_ticks)
ended=$(date +%s%N)
wait_floods
handshakes=$(cat "$scratch"/flood-127.0.0.* | awk '{n += $1} END {print n}')
cpu=$(awk -v t=$((after - before)) -v hz="$ticks" -v ns=$((ended - started)) 'BEGIN {printf "%.0f", 100 * t / hz / (ns / 1e9)}')

guesses=$(KESTRAVON_JOBD_SECRET="a wrong guess" probe guesses 127.0.0.1 "$port" "$known" "$guess_seconds")
throttle=$(probe throttle)
field() { awk -v name="$2" '{for (i = 1; i < NF; i++) if ($i == name) print $(i + 1)}' <<<"$1"; }

echo "| kestravon-jobd on core $daemon_core, clients on core $client_core, loopback | |"
echo "|---|---|"
echo "| owner's TLS login, quiet | $(grep -v failed <<<"$quiet_logins" | summary) |"
echo "| owner's TLS login, 64 pre-login connections from one source | $(grep -v failed <<<"$flooded_logins" | summary) |"
echo "| logins that failed | $failed_logins |"
echo "| wrong proofs checked from one source in $(field "$guesses" elapsed) s | $(field "$guesses" checked) ($(field "$guesses" refused_slowed) more refused at once, LOGIN_SLOWED) |"
echo "| guesses per hour from one source, extrapolated at the last wait | $(field "$guesses" hour) |"
echo "| guesses the throttle allows one source: 10 min / 1 h | $(field "$throttle" ten_minutes) / $(field "$throttle" hour) |"
echo "| local round trip, quiet: p50 / p99 | $(field "$quiet_rtt" p50_us) / $(field "$quiet_rtt" p99_us) µs |"
echo "| TLS handshakes completed from 4 sources in 12 s | $handshakes |"
echo "| kestravon-jobd CPU during the handshake flood | ${cpu}% of a core |"
echo "| local round trip during the handshake flood: p50 / p99 | $(field "$flooded_rtt" p50_us) / $(field "$flooded_rtt" p99_us) µs ($(field "$flooded_rtt" calls) calls) |"
