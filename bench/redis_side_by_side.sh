#!/usr/bin/env bash
# The job server beside Redis on the same kinds of socket, in one run: one
# item read (bench/jobserver_bench) against GET (redis-benchmark), requests
# per second with 1, 8 and 64 clients on a local socket and over TLS 1.3 on
# loopback, the round trip p50/p99 of one client on the local socket, and
# the job server's durable writes per second, as one table:
#   bench/redis_side_by_side.sh [--threads] [--busy-poll US] BUILD/bin [CORES [CLIENT_CORES]]
# Both sides' clients are driven alike, all from one thread with an event
# loop and one request in flight each (redis-benchmark's way); --threads
# gives the job server's figures with one blocking thread per client instead.
# --busy-poll US adds the job server's rows again with its --busy-poll US (the
# loop looks for the next request that long before it sleeps; off by
# default, as Redis has nothing like it), with the daemon's CPU per request.
# Everything runs pinned to CORES (default 2,3, as a 2-core machine); with
# CLIENT_CORES the servers stay on CORES and both benchmarks' clients run on
# CLIENT_CORES. Redis runs on a private socket and a loopback port of its
# own, without persistence, and is stopped at the end. Where redis-server or
# redis-benchmark is not installed the Redis column says so and stays empty.
set -euo pipefail
mode=loop
busy_poll=0
while [ $# -gt 0 ]; do
  case $1 in
  --threads) mode=threads ;;
  --busy-poll)
    busy_poll=${2:?--busy-poll needs a number of microseconds}
    shift
    ;;
  *) break ;;
  esac
  shift
done
bin=${1:?usage: redis_side_by_side.sh [--threads] [--busy-poll US] BUILD/bin [CORES [CLIENT_CORES]]}
cores=${2:-2,3}
client_cores=${3:-$cores}
scratch=$(mktemp -d /tmp/redis-side-by-side-XXXXXX)
redis_pid=
cleanup() {
  if [ -n "$redis_pid" ]; then
    kill "$redis_pid" 2>/dev/null || true
    wait "$redis_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The job server's figures, as JSON.
if [ "$mode" = loop ]; then
  filter='BM_EventLoopRequests|BM_EventLoopWrites'
else
  filter='BM_RoundTrip|BM_RequestsPerSecond|BM_DurableWrites'
fi
KV_BENCH_CLIENT_CORES="$client_cores" taskset -c "$cores" "$bin/jobserver_bench" --benchmark_filter="$filter" \
  --benchmark_format=json >"$scratch/jobd.json" 2>/dev/null
echo '{"benchmarks": []}' >"$scratch/jobd-busy.json"
if [ "$busy_poll" != 0 ]; then
  KV_BENCH_BUSY_POLL_US="$busy_poll" KV_BENCH_CLIENT_CORES="$client_cores" taskset -c "$cores" \
    "$bin/jobserver_bench" --benchmark_filter="$filter" --benchmark_format=json >"$scratch/jobd-busy.json" 2>/dev/null
fi

# Redis GET: requests per second (and p50/p99 in ms) for `clients`, on the
# socket given by the remaining options.
redis_get() {
  local clients=$1 requests=$2
  shift 2
  taskset -c "$client_cores" redis-benchmark "$@" -t get -c "$clients" -n "$requests" --csv 2>/dev/null | tail -n 1
}

# A process's CPU time (user and system) so far, in clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

have_redis=no
if command -v redis-server >/dev/null && command -v redis-benchmark >/dev/null; then
  have_redis=yes
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost \
    -keyout "$scratch/redis.key" -out "$scratch/redis.crt" 2>/dev/null
  taskset -c "$cores" redis-server --port 0 --unixsocket "$scratch/redis.sock" --unixsocketperm 700 --save '' \
    --appendonly no --dir "$scratch" --bind 127.0.0.1 --tls-port "$port" --tls-cert-file "$scratch/redis.crt" \
    --tls-key-file "$scratch/redis.key" --tls-ca-cert-file "$scratch/redis.crt" --tls-auth-clients no \
    --tls-protocols TLSv1.3 >"$scratch/redis.log" 2>&1 &
  redis_pid=$!
  for _ in $(seq 100); do
    [ -S "$scratch/redis.sock" ] && break
    sleep 0.05
  done
  redis-cli -s "$scratch/redis.sock" set key:__rand_int__ value >/dev/null
  for clients in 1 8 64; do
    requests=$((clients == 1 ? 50000 : 200000))
    before=$(cpu_ticks "$redis_pid")
    csv=$(redis_get "$clients" "$requests" -s "$scratch/redis.sock")
    echo "local $clients $requests $(($(cpu_ticks "$redis_pid") - before)) $csv"
    requests=$((clients == 1 ? 30000 : 100000))
    before=$(cpu_ticks "$redis_pid")
    csv=$(redis_get "$clients" "$requests" --tls --insecure -h 127.0.0.1 -p "$port")
    echo "tls $clients $requests $(($(cpu_ticks "$redis_pid") - before)) $csv"
  done >"$scratch/redis.txt"
fi

python3 - "$scratch/jobd.json" "$scratch/redis.txt" "$have_redis" "$cores" "$client_cores" "$mode" \
  "$scratch/jobd-busy.json" "$busy_poll" "$(getconf CLK_TCK)" <<'EOF'
import json, sys
loop = sys.argv[6] == "loop"
plain = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
busy = {b["name"]: b for b in json.load(open(sys.argv[7]))["benchmarks"]}
busy_poll = int(sys.argv[8])
jobd = plain
redis = {}
if sys.argv[3] == "yes":
    for line in open(sys.argv[2]):
        kind, clients, requests, ticks, csv = line.split(" ", 4)
        fields = [f.strip('"') for f in csv.strip().split(",")]
        redis[(kind, int(clients))] = {"rps": float(fields[1]), "p50": float(fields[4]) * 1000,
                                       "p99": float(fields[6]) * 1000,
                                       "cpu": int(ticks) / int(sys.argv[9]) * 1e6 / int(requests)}

def rate(name):
    b = jobd.get(name)
    return b["items_per_second"] if b and "items_per_second" in b else None

def k(value):
    return "-" if value is None else f"{value / 1000:.1f}k"

def ratio(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"

def loop_name(tls, c):
    return (f"BM_EventLoopRequests/tls:{tls}/clients:{c}/real_time" if loop else
            f"BM_RequestsPerSecond/tls:{tls}/real_time/threads:{c}")

def trip_name(tls):
    return f"BM_EventLoopRequests/tls:{tls}/clients:1/real_time" if loop else f"BM_RoundTrip/tls:{tls}/real_time"

def rows_of(suffix):
    rows = []
    for kind, tls in (("local", 0), ("tls", 1)):
        ours = [rate(loop_name(tls, c)) for c in (1, 8, 64)]
        theirs = [redis.get((kind, c), {}).get("rps") for c in (1, 8, 64)]
        label = "local socket, requests/s, 1 / 8 / 64 clients" if tls == 0 else "TLS over loopback, 1 / 8 / 64 clients"
        rows.append((label + suffix, " / ".join(map(k, ours)),
                     " / ".join(map(k, theirs)) if redis else "redis not installed",
                     " / ".join(ratio(a, b) for a, b in zip(ours, theirs))))
    for kind, tls in (("local", 0), ("tls", 1)):
        trip = jobd.get(trip_name(tls), {})
        theirs = redis.get((kind, 1))
        label = "round trip p50 / p99, 1 client, " + ("local socket" if tls == 0 else "TLS")
        rows.append((label + suffix, f"{trip.get('p50_us', 0):.0f} / {trip.get('p99_us', 0):.0f} µs",
                     f"{theirs['p50']:.0f} / {theirs['p99']:.0f} µs" if theirs else "-", ""))
    if loop:
        for kind, tls in (("local", 0), ("tls", 1)):
            ours = [jobd.get(loop_name(tls, c), {}).get("jobd_cpu_us") for c in (1, 8, 64)]
            theirs = [redis.get((kind, c), {}).get("cpu") for c in (1, 8, 64)]
            us = lambda values: " / ".join("-" if v is None else f"{v:.1f}" for v in values) + " µs"
            label = "server CPU per request, " + ("local" if tls == 0 else "TLS") + ", 1 / 8 / 64 clients"
            rows.append((label + suffix, us(ours), us(theirs) if redis else "-", ""))
    return rows

rows = rows_of("")
if busy:
    jobd = busy
    rows += rows_of(f" (--busy-poll {busy_poll})")
    jobd = plain
durable = [rate(f"BM_EventLoopWrites/clients:{c}/real_time" if loop else f"BM_DurableWrites/real_time/threads:{c}")
           for c in (1, 8, 64)]
rows.append(("durable writes/s, 1 / 8 / 64 clients", " / ".join(map(k, durable)), "", ""))
servers, clients = sys.argv[4], sys.argv[5]
where = f"cores {servers}" if servers == clients else f"servers on cores {servers}, clients on cores {clients}"
ours = "one thread for all its clients, epoll" if loop else "one blocking thread per client"
print(f"Pinned: {where}; Redis GET from redis-benchmark (one thread for all its clients), "
      f"the job server's from bench/jobserver_bench ({ours}).")
print("| | kestravon-jobd | Redis GET | ratio |")
print("|---|---|---|---|")
for row in rows:
    print("| " + " | ".join(row) + " |")
EOF
