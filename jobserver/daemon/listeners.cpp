// Local and TCP listeners.
#include "daemon/listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace jobd {
namespace {

// Makes the listening sockets and converts TCP addresses to and from text. ListenLocal clears a
// leftover socket file before it binds, while ListenTcp fills a socket address from a TcpAddress,
// binds it and writes the resulting port back. Both return a non-blocking, close-on-exec
// descriptor that the caller must close, or -1 with the error set. An empty host means every
// interface throughout, and is written "*" in text.
constexpr int kBacklog = 128;

// The path must leave room for its terminating NUL: with a 108-byte sun_path, the longest one
// accepted has 107 bytes.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when something accepts connections at `path`.
bool Answers(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    return false;
  }
  const bool answers = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return answers;
}

// A socket file outlives the process that bound it, and bind fails while the name exists, so a
// leftover has to be unlinked first. Anything that is not a socket is kept and reported.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // Usually there is simply nothing to clear; any other trouble with the path shows up when
    // ListenLocal binds.
    return true;
  }
  if (!S_ISSOCK(info.st_mode)) {
    error = path + " exists and is not a socket";
    return false;
  }
  if (Answers(address)) {
    error = "another kestravon-jobd is already serving " + path;
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

void FillAnyIpv4(std::uint16_t port, sockaddr_storage& storage, socklen_t& length) {
  storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  v4->sin_addr.s_addr = htonl(INADDR_ANY);
  length = sizeof(sockaddr_in);
}

// Both pointers view the same zeroed storage, and the family is set according to which form the
// host parses as. Hosts are numeric only: a name such as "localhost" is not looked up and gives
// false.
bool FillTcpAddress(const TcpAddress& address, sockaddr_storage& storage, socklen_t& length) {
  storage = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (address.host.empty()) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    v6->sin6_addr = in6addr_any;
    length = sizeof(sockaddr_in6);
    return true;
  }
  if (::inet_pton(AF_INET, address.host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    length = sizeof(sockaddr_in);
    return true;
  }
  if (::inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

int ListenLocal(const std::string& path, std::string& error) {
  sockaddr_un address{};
  if (!FillAddress(path, address)) {
    error = "the socket path " + path + " is empty or too long";
    return -1;
  }
  if (!ClearStaleSocket(path, address, error)) {
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The order matters: bind creates the file, chmod narrows it to its owner, and only then does
  // listen let clients connect, so no connection is taken under the wider mode.
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

// Accepts "*:port", "a.b.c.d:port" and "[v6]:port". The last colon splits host from port, so the
// colons inside "[::1]:80" stay with the host.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  const auto [end, problem] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole port text must be digits: "80x" stops before the end, an empty port is refused, and
  // 65536 is over the range. Port 0 passes and lets the system choose.
  if (port.empty() || problem != std::errc{} || end != port.data() + port.size() || value > 65535) {
    return std::nullopt;
  }
  TcpAddress address;
  address.port = static_cast<std::uint16_t>(value);
  if (host == "*") {
    return address;
  }
  in6_addr v6{};
  in_addr v4{};
  // IPv6 needs its brackets: "::1:80" splits into "::1" and "80", and the bare host then fails the
  // IPv4 parse below.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    address.host = std::string(host.substr(1, host.size() - 2));
    return ::inet_pton(AF_INET6, address.host.c_str(), &v6) == 1 ? std::optional(address) : std::nullopt;
  }
  address.host = std::string(host);
  return ::inet_pton(AF_INET, address.host.c_str(), &v4) == 1 ? std::optional(address) : std::nullopt;
}

// Words are separated by any run of commas, spaces and tabs. Text without words gives an empty
// list, which is not a failure; the first bad word ends the parse and is handed back in `bad`.
std::optional<std::vector<TcpAddress>> ParseTcpAddresses(std::string_view text, std::string& bad) {
  std::vector<TcpAddress> addresses;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(", \t", at)) != std::string_view::npos) {
    // For the last word the search returns npos, which min cuts down to the length of the text.
    const std::size_t end = std::min(text.find_first_of(", \t", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    std::optional<TcpAddress> address = ParseTcpAddress(word);
    if (!address) {
      bad = std::string(word);
      return std::nullopt;
    }
    addresses.push_back(std::move(*address));
    at = end;
  }
  return addresses;
}

// The inverse of ParseTcpAddress: a host with a colon is IPv6 and gets its brackets back, so ::1
// with port 80 becomes "[::1]:80".
std::string FormatTcpAddress(const TcpAddress& address) {
  const std::string host = address.host.empty()                           ? "*"
                           : address.host.find(':') != std::string::npos ? "[" + address.host + "]"
                                                                          : address.host;
  return host + ":" + std::to_string(address.port);
}

int ListenTcp(TcpAddress& address, std::string& error) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (!FillTcpAddress(address, storage, length)) {
    error = "cannot listen on " + FormatTcpAddress(address) + ": not an address of this system";
    return -1;
  }
  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Only the every-interface form may fall back; an explicit IPv6 host on such a system is an
  // error.
  if (fd < 0 && address.host.empty() && errno == EAFNOSUPPORT) {
    // A system without IPv6: every interface is every IPv4 interface.
    FillAnyIpv4(address.port, storage, length);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  }
  const int on = 1;
  const int off = 0;
  // Worked out after the fallback, which changes the family in `storage`: an IPv4 socket must not
  // be given the IPv6 option. Turning V6ONLY off lets one socket take IPv4 clients too, who then
  // appear with mapped addresses.
  const bool dual = storage.ss_family == AF_INET6 && address.host.empty();
  // SO_REUSEADDR has to be set before bind, so that a restart is not blocked by old connections
  // still in TIME_WAIT. getsockname then overwrites `storage` with the address actually bound.
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (dual && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, kBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    error = "cannot listen on " + FormatTcpAddress(address) + ": " + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  // With a requested port of 0 this is the port the system picked; otherwise it is the one asked
  // for.
  address.port = ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

}  // namespace jobd
