#!/usr/bin/env bash
# Whether the benchmark's own client threads hold TLS back: requests per
# second over TLS with 1, 8 and 64 clients (bench/jobserver_bench) three
# ways, on two cores: daemon and clients together on both cores (loopback);
# the daemon on one core and the clients on the other (loopback); and the
# clients on the other core in a network namespace of their own, reaching
# the daemon over a veth pair this script makes and removes again. The
# clients are all driven from one thread with epoll, one request in flight
# each; with --threads each has a blocking thread of its own.
# As root: bench/tls_netns.sh [--threads] BUILD/bin [DAEMON_CORE] [CLIENT_CORE]
set -euo pipefail
mode=loop
if [ "${1:-}" = --threads ]; then
  mode=threads
  shift
fi
bin=${1:?usage: tls_netns.sh [--threads] BUILD/bin [DAEMON_CORE] [CLIENT_CORE]}
daemon_core=${2:-2}
client_core=${3:-3}
netns=kvbench-$$
host_side=kvb$$a
ns_side=kvb$$b
scratch=$(mktemp -d /tmp/tls-netns-XXXXXX)
cleanup() {
  ip link del "$host_side" 2>/dev/null || true
  ip netns del "$netns" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

ip netns add "$netns"
ip link add "$host_side" type veth peer name "$ns_side" netns "$netns"
ip addr add 10.231.0.1/30 dev "$host_side"
ip link set "$host_side" up
ip -n "$netns" addr add 10.231.0.2/30 dev "$ns_side"
ip -n "$netns" link set "$ns_side" up
ip -n "$netns" link set lo up

run() {
  local name=$1 cores=$2
  shift 2
  local filter=BM_EventLoopRequests/tls:1
  [ "$mode" = loop ] || filter=BM_RequestsPerSecond/tls:1
  env "$@" taskset -c "$cores" "$bin/jobserver_bench" --benchmark_filter="$filter" \
    --benchmark_format=json >"$scratch/$name.json" 2>/dev/null
}
run together "$daemon_core,$client_core"
run apart "$daemon_core" KV_BENCH_CLIENT_CORES="$client_core"
run namespace "$daemon_core" KV_BENCH_CLIENT_CORES="$client_core" KV_BENCH_TLS_ADDRESS=10.231.0.1 \
  KV_BENCH_CLIENT_NETNS="/var/run/netns/$netns"

python3 - "$scratch" "$daemon_core" "$client_core" "$mode" <<'EOF'
import json, sys
folder, daemon, client, mode = sys.argv[1:5]
pattern = ("BM_EventLoopRequests/tls:1/clients:{}/real_time" if mode == "loop" else
        "BM_RequestsPerSecond/tls:1/real_time/threads:{}")
print("Clients " + ("all on one thread, epoll" if mode == "loop" else "on one blocking thread each") + ".")
print("| TLS requests/s, 1 / 8 / 64 clients | |")
print("|---|---|")
for name, label in (("together", f"daemon and clients on cores {daemon},{client}, loopback"),
                    ("apart", f"daemon on core {daemon}, clients on core {client}, loopback"),
                    ("namespace", f"daemon on core {daemon}, clients on core {client} in their own network namespace (veth)")):
    found = {b["name"]: b for b in json.load(open(f"{folder}/{name}.json"))["benchmarks"]}
    rates = [found.get(pattern.format(c), {}).get("items_per_second") for c in (1, 8, 64)]
    print(f"| {label} | " + " / ".join("-" if r is None else f"{r / 1000:.1f}k" for r in rates) + " |")
EOF
