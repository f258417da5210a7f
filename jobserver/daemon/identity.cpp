// Peer credentials of local connections.
#include "daemon/identity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace jobd {

// Turns what the kernel knows of a peer into text. For a local socket, PeerUserName takes the uid
// from the peer credentials and AccountName maps it to a name; for TCP, DescribePeer gives the
// full address and a coarser source key. No state is kept between calls.
std::string PeerUserName(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return {};
  }
  return AccountName(credentials.uid);
}

std::string AccountName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  // A lookup that fails, or whose entry does not fit this buffer, falls through to the "uid:<n>"
  // form, so the result is never empty.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return "uid:" + std::to_string(uid);
}

namespace {

std::string Ipv4Text(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr ? text : "?";
}

std::string Ipv6Text(const in6_addr& address) {
  char text[INET6_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr ? text : "?";
}

}  // namespace

PeerAddress DescribePeer(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    const std::string text = Ipv4Text(v4.sin_addr);
    return {text, text};
  }
  if (address.ss_family != AF_INET6) {
    return {"an unknown address", "?"};
  }
  const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    const std::string text = Ipv4Text(v4);
    return {text, text};
  }
  // One machine may hold a whole /64: its failures count together.
  in6_addr network = v6;
  // Clearing the low 8 bytes turns 2001:db8::1 into the source "2001:db8::/64".
  std::memset(network.s6_addr + 8, 0, 8);
  return {Ipv6Text(v6), Ipv6Text(network) + "/64"};
}

}  // namespace jobd
