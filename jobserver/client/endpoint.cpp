// Endpoints written as text, the default socket path, the TCP secret's
// sources and the names of statuses.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>

#include "client/client.h"
#include "daemon/paths.h"

namespace jobd::client {
namespace {

// The order is the contract: StatusName indexes this table with status minus kStatusNoServer, so
// the entries must follow the numeric order of the client statuses with no gap. A new status goes
// at the position its number gives it.
constexpr std::array kClientStatusNames{"NO_SERVER",     "CONNECTION_LOST", "TIMED_OUT",          "BAD_REPLY",
                                        "NOT_CONNECTED", "NO_SECRET",       "SERVER_NOT_PROVEN", "BAD_ENDPOINT",
                                        "SERVER_NOT_TRUSTED", "SERVER_KEY_CHANGED", "TLS_FAILED", "SERVER_TOO_OLD"};

// Yields an empty string for a variable that is unset, empty or not an absolute path, so callers
// need to test only for empty.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

std::string HomeFolder() {
  if (std::string home = AbsoluteEnv("HOME"); !home.empty()) {
    return home;
  }
  // A relative HOME counts as unset; the password entry of the effective user is used then, and
  // "/" as the last resort.
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// Cuts at the first CR or LF, so "abc\r\n" gives "abc". SecretFromFile needs this although
// std::getline has already removed the LF, because a file with CRLF endings would leave the CR in
// the secret.
std::string FirstLine(std::string text) {
  const auto end = text.find_first_of("\r\n");
  if (end != std::string::npos) {
    text.resize(end);
  }
  return text;
}

// The first line of a secret file that only its owner may read.
std::optional<std::string> SecretFromFile(const std::string& path) {
  struct stat info {};
  // The mask 077 covers every group and other bit: mode 0600 passes, while 0640 leaves 040 and is
  // refused. stat follows links, so a link is judged by the file it points to.
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) != 0 ||
      info.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  std::ifstream file(path);
  std::string line;
  if (!std::getline(file, line)) {
    return std::nullopt;
  }
  return FirstLine(std::move(line));
}

}  // namespace

// Client statuses form one block starting at kStatusNoServer; a number outside it is looked up
// among the names in the outer namespace.
const char* StatusName(std::uint32_t status) {
  if (status >= kStatusNoServer && status < kStatusNoServer + kClientStatusNames.size()) {
    return kClientStatusNames[status - kStatusNoServer];
  }
  return jobd::StatusName(static_cast<Status>(status));
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  Endpoint endpoint;
  if (text.starts_with('/')) {
    endpoint.path = std::string(text);
    return endpoint;
  }
  if (text.starts_with("unix:") && text.size() > 5) {
    endpoint.path = std::string(text.substr(5));
    return endpoint;
  }
  if (!text.starts_with("tcp:")) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(4);
  // The last colon separates the port, because an IPv6 host has colons of its own:
  // "tcp:[::1]:7000" splits into "[::1]" and "7000", and the brackets are then dropped, leaving
  // "::1". FormatEndpoint puts them back.
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return std::nullopt;
  }
  std::string_view host = rest.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string_view port = rest.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is not a digit, so the end pointer must be
  // checked too: "80x" parses as 80 but is refused here. An empty port fails through the error
  // code.
  if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  endpoint.kind = Endpoint::Kind::kTcp;
  endpoint.host = std::string(host);
  endpoint.port = static_cast<std::uint16_t>(value);
  return endpoint;
}

std::string FormatEndpoint(const Endpoint& endpoint) {
  if (endpoint.kind == Endpoint::Kind::kUnix) {
    return "unix:" + endpoint.path;
  }
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  return "tcp:" + (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::string DefaultSocketPath(std::string_view ddsName) { return jobd::DefaultSocketPath(std::string(ddsName)); }

// Returns 0 when the folder passes the check. The lstat afterwards only picks the reason for a
// failure: an absent folder means no server has made its socket there, anything else is reported
// as not trusted.
std::uint32_t CheckSocketFolder(const std::string& socketPath) {
  const std::string folder = jobd::ParentFolder(socketPath);
  std::string unused;
  if (jobd::TrustedSocketFolder(folder, unused)) {
    return 0;
  }
  struct stat info {};
  return ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT ? kStatusNoServer : kStatusServerNotTrusted;
}

bool ServerPeerTrusted(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // The kernel reports the user ID of the process at the other end of the Unix socket; only this
  // process's effective user and root are accepted.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof credentials &&
         (credentials.uid == ::geteuid() || credentials.uid == 0);
}

// The first source that is set decides. When KESTRAVON_JOBD_SECRET_FILE names an unusable file the
// result is nullopt, and the default file under the configuration folder is not tried.
std::optional<std::string> LoadSecret() {
  if (const char* value = std::getenv("KESTRAVON_JOBD_SECRET"); value != nullptr && value[0] != '\0') {
    return FirstLine(value);
  }
  if (const char* file = std::getenv("KESTRAVON_JOBD_SECRET_FILE"); file != nullptr && file[0] != '\0') {
    return SecretFromFile(file);
  }
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) {
    config = HomeFolder() + "/.config";
  }
  return SecretFromFile(config + "/kestravon/jobd.secret");
}

}  // namespace jobd::client
