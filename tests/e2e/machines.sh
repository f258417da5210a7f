# Two machines played by two network namespaces joined by a veth pair, with
# addresses that exist only inside them; nothing touches the host's own
# interfaces. Needs `fail`; `skip` ends the test with 77 and a sentence.
skip() { echo "SKIP: $*"; exit 77; }

# make_machines NAME=ADDRESS...: sets `server` and `client`, the two
# namespaces. The client has 10.203.0.2; the server has each ADDRESS (in
# 10.203.0.0/24) and is known on the client by each NAME: ip netns exec
# puts /etc/netns/<client>/hosts over /etc/hosts for the client's commands
# only. Other names are asked of a name service on the server's first
# address (10.203.0.1:53, where nothing answers unless a test serves it),
# never of the host's. remove_machines undoes all of it.
make_machines() {
  [ "$(id -u)" = 0 ] || skip "needs root to make network namespaces"
  command -v ip >/dev/null || skip "ip is not installed (scripts/install-deps.sh installs iproute2)"
  server=kv-server-$$
  client=kv-client-$$
  ip netns add "$server" 2>/dev/null || skip "no network namespace can be made here"
  ip netns add "$client" || skip "no second network namespace can be made here"
  ip -n "$server" link add veth-s type veth peer name veth-c netns "$client" \
    || skip "no veth pair can be made between the namespaces"
  ip -n "$client" addr add 10.203.0.2/24 dev veth-c
  mkdir -p "/etc/netns/$client"
  : >"/etc/netns/$client/hosts"
  printf 'nameserver %s\noptions timeout:10 attempts:1\n' "${1#*=}" >"/etc/netns/$client/resolv.conf"
  local host
  for host in "$@"; do
    ip -n "$server" addr add "${host#*=}/24" dev veth-s
    echo "${host#*=} ${host%%=*}" >>"/etc/netns/$client/hosts"
  done
  local ns
  for ns in "$server" "$client"; do
    ip -n "$ns" link set lo up
  done
  ip -n "$server" link set veth-s up
  ip -n "$client" link set veth-c up
}

remove_machines() {
  local extra
  for extra in "${extra_machines[@]}"; do
    ip netns del "$extra" 2>/dev/null || true
    rm -rf "/etc/netns/$extra"
  done
  if [ -n "${server:-}" ]; then ip netns del "$server" 2>/dev/null || true; fi
  if [ -n "${client:-}" ]; then
    ip netns del "$client" 2>/dev/null || true
    rm -rf "/etc/netns/$client"
  fi
}

# ---- More client machines ----

# add_client_machine VAR NET NAME: one more client machine beside those of
# make_machines, joined to the server by a veth pair of its own on
# 10.203.NET.0/24 (NET 1 to 254): the server has 10.203.NET.1 there and the
# new machine 10.203.NET.2, where NAME means the server's address. Sets VAR
# to the new namespace; remove_machines removes it.
extra_machines=()
add_client_machine() {
  local var=$1 net=$2 name=$3 ns=kv-$1-$$
  ip netns add "$ns" || skip "no further network namespace can be made here"
  extra_machines+=("$ns")
  ip -n "$server" link add "veth-s$net" type veth peer name veth-c netns "$ns" \
    || skip "no veth pair can be made to a further namespace"
  ip -n "$server" addr add "10.203.$net.1/24" dev "veth-s$net"
  ip -n "$ns" addr add "10.203.$net.2/24" dev veth-c
  mkdir -p "/etc/netns/$ns"
  echo "10.203.$net.1 $name" >"/etc/netns/$ns/hosts"
  printf 'nameserver 10.203.%s.1\noptions timeout:10 attempts:1\n' "$net" >"/etc/netns/$ns/resolv.conf"
  ip -n "$ns" link set lo up
  ip -n "$server" link set "veth-s$net" up
  ip -n "$ns" link set veth-c up
  printf -v "$var" '%s' "$ns"
}
