// Who is on the other end: of a local socket, the kernel's peer credentials
// mapped to a user name; of a TCP connection, the peer's address and the
// source its failed logins are counted under. Any thread.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>

namespace jobd {

// The user name of the peer of the connected Unix socket `fd`: the account
// name of its uid, or "uid:<n>" for a uid without an account. Empty when the
// kernel gives no credentials.
std::string PeerUserName(int fd);
// The account name of `uid`, or "uid:<n>" when it has none.
std::string AccountName(uid_t uid);

struct PeerAddress {
  std::string text;    // "192.0.2.7", "2001:db8::1"
  std::string source;  // an IPv4 address, or the /64 network of an IPv6 one
};
// The peer's address and source from an accepted TCP socket's address; an
// IPv4 address mapped into IPv6 counts as the IPv4 address.
PeerAddress DescribePeer(const sockaddr_storage& address);

}  // namespace jobd
