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
  if [ -n "${server:-}" ]; then ip netns del "$server" 2>/dev/null || true; fi
  if [ -n "${client:-}" ]; then
    ip netns del "$client" 2>/dev/null || true
    rm -rf "/etc/netns/$client"
  fi
}
