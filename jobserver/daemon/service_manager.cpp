// Socket handover and state notices of a service manager.
#include "daemon/service_manager.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "daemon/paths.h"

namespace jobd {
namespace {

constexpr int kFirstHandedFd = 3;
// Bounds the descriptors a malformed LISTEN_FDS could make us walk through.
constexpr long kMaxHandedFds = 1024;

std::optional<long> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) {
    return std::nullopt;
  }
  const std::string_view view = text;
  long value = 0;
  const auto [end, problem] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (problem != std::errc{} || end != view.data() + view.size()) {
    return std::nullopt;
  }
  return value;
}

int SocketOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// Only this user may reach the socket: by its own mode or by its folder's.
bool PrivateTo(const std::string& path) {
  const auto privateEntry = [](const std::string& name, bool wantSocket) {
    struct stat info {};
    // lstat: a link is neither the socket nor its folder.
    return ::lstat(name.c_str(), &info) == 0 && (wantSocket ? S_ISSOCK(info.st_mode) : S_ISDIR(info.st_mode)) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
  };
  return privateEntry(path, true) || privateEntry(ParentFolder(path), false);
}

// Why `fd` cannot be served on, or empty; `path` gets the bound path.
std::string CheckListener(int fd, std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
    return "is not a socket";
  }
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX) {
    return "is not a Unix-domain socket";
  }
  if (SocketOption(fd, SO_TYPE) != SOCK_STREAM) {
    return "is not a stream socket";
  }
  if (SocketOption(fd, SO_ACCEPTCONN) != 1) {
    return "is not listening";
  }
  const std::size_t pathBytes = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
  if (pathBytes == 0 || address.sun_path[0] == '\0') {
    return "is not bound to a path in the file system";
  }
  path.assign(address.sun_path, strnlen(address.sun_path, pathBytes));
  if (!PrivateTo(path)) {
    return "at " + path + " can be reached by other users (it must be this user's, mode 0600)";
  }
  return {};
}

}  // namespace

Handover TakeHandedSocket(int& fd, std::string& path, std::string& error) {
  const std::optional<long> pid = EnvNumber("LISTEN_PID");
  const std::optional<long> count = EnvNumber("LISTEN_FDS");
  for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) {
    ::unsetenv(name);
  }
  if (!pid || *pid != ::getpid() || !count || *count < 1) {
    return Handover::kNone;
  }
  // Descriptors beyond the first are not served on; they must not leak into
  // anything started later.
  for (long extra = kFirstHandedFd + 1; extra < kFirstHandedFd + std::min(*count, kMaxHandedFds); ++extra) {
    ::fcntl(static_cast<int>(extra), F_SETFD, FD_CLOEXEC);
  }
  const std::string problem = CheckListener(kFirstHandedFd, path);
  if (!problem.empty()) {
    error = "the socket handed over by the service manager (descriptor 3) " + problem;
    return Handover::kRefused;
  }
  const int flags = ::fcntl(kFirstHandedFd, F_GETFL);
  if (flags < 0 || ::fcntl(kFirstHandedFd, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(kFirstHandedFd, F_SETFD, FD_CLOEXEC) != 0) {
    error = std::string("cannot set up the socket handed over by the service manager: ") + std::strerror(errno);
    return Handover::kRefused;
  }
  fd = kFirstHandedFd;
  return Handover::kTaken;
}

ServiceNotifier::ServiceNotifier() {
  const char* named = std::getenv("NOTIFY_SOCKET");
  const std::string_view name = named != nullptr ? named : "";
  // A name that does not fit, or is neither a path nor abstract, is not used.
  if (name.size() >= 2 && name.size() < sizeof(sockaddr_un::sun_path) && (name[0] == '/' || name[0] == '@')) {
    m_address = name;
    if (m_address[0] == '@') {
      m_address[0] = '\0';
    }
  }
  ::unsetenv("NOTIFY_SOCKET");
}

void ServiceNotifier::Notify(const char* state) const {
  if (m_address.empty()) {
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, m_address.data(), m_address.size());
  // A path is counted with its terminating zero; an abstract name is exactly its bytes.
  const std::size_t nameBytes = m_address[0] == '\0' ? m_address.size() : m_address.size() + 1;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + nameBytes);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return;  // a notice that cannot be sent is dropped
  }
  [[maybe_unused]] const ssize_t sent = ::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL,
                                                 reinterpret_cast<const sockaddr*>(&address), length);
  ::close(fd);
}

}  // namespace jobd
