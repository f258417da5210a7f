// The known-servers file.
#include "client/known_servers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tls/fingerprint.h"
#include "corsyn/profile_path.h"
#include "daemon/paths.h"

namespace jobd::client {
namespace {

// Far more than any office's servers; a larger file is not read.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// Names are lowered both when a line is parsed and when one is looked up, so "Build1:7000" and
// "build1:7000" are one server. The unsigned char parameter matters: tolower is undefined for
// negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Unusable(const std::string& path) {
  return "the known-servers file " + path +
         " is not a file of this user that only this user may write; make it one (chmod 600) or remove it";
}

// The file as it is, or nullopt with `problem`. A missing file is empty.
std::optional<std::string> ReadTrusted(const std::string& path, std::string& problem) {
  // O_NOFOLLOW makes a link at this path fail to open, which ends as a problem below. O_NONBLOCK
  // keeps a FIFO from blocking the open until a writer comes; the regular-file test then refuses
  // it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    return std::string();
  }
  struct stat info {};
  // The checks use fstat on the open descriptor, so they hold for the very file that is read, even
  // if the path is replaced meanwhile. Mode 0644 passes and 0664 does not. The size is bounded
  // before it is used to allocate the buffer.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 022) != 0 || static_cast<std::size_t>(info.st_size) > kMaxFileSize) {
    if (fd >= 0) {
      ::close(fd);
    }
    problem = Unusable(path);
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  // One read may return less than asked for, so the loop goes on until the buffer is full or
  // nothing more comes; the resize below drops the unfilled tail.
  while (done < text.size()) {
    const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

// Accepts exactly two words: reading a third must fail. The port only has to be non-empty; it is
// not checked to be a number.
std::optional<KnownServer> ParseLine(const std::string& line) {
  std::istringstream words(line);
  KnownServer known;
  std::string fingerprint;
  std::string extra;
  if (!(words >> known.server >> fingerprint) || (words >> extra)) {
    return std::nullopt;
  }
  const auto colon = known.server.rfind(':');
  std::optional<std::string> canonical = tls::CanonicalFingerprint(fingerprint);
  if (colon == std::string::npos || colon == 0 || colon + 1 == known.server.size() || !canonical) {
    return std::nullopt;
  }
  known.server = Lower(known.server);
  // The canonical form is stored so that CheckKnownServer can compare fingerprints as plain
  // strings.
  known.fingerprint = std::move(*canonical);
  return known;
}

// Goes on after short writes. On false, part of the text may already be written, and errno is left
// for the caller's message.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t now = ::write(fd, text.data() + done, text.size() - done);
    if (now <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(now);
  }
  return true;
}

bool Append(const std::string& path, const std::string& line, std::string& problem) {
  std::string unused;
  if (!EnsureFolder(ParentFolder(path), unused)) {
    problem = "cannot make the folder of " + path + ": " + unused;
    return false;
  }
  // Mode 0600 applies only when this call creates the file; an existing file keeps its mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const bool written = fd >= 0 && WriteAll(fd, line) && ::fsync(fd) == 0;
  // errno is saved here because the close that follows may change it before the message is built.
  const int error = errno;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!written) {
    problem = "cannot write the known-servers file " + path + ": " + std::strerror(error);
  }
  return written;
}

// Writes the whole file anew (temporary file, then renamed over it).
bool Rewrite(const std::string& path, const std::string& text, std::string& problem) {
  // The temporary file lies in the same folder as the target, because rename cannot cross file
  // systems. mkostemp replaces the X's in this string, so afterwards it holds the real name for
  // the rename and the unlink.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  // The data is synced before the rename, so that a crash is less likely to leave an empty or
  // partial file under the real name.
  const bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  // Until the rename succeeds the old file is untouched; on failure only the temporary file is
  // removed.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = "cannot write the known-servers file " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultKnownServersFile() { return ParentFolder(corsyn::ProfilePath()) + "/known_servers"; }

// Has to give the same spelling that ParseLine stores, or lookups would miss: host "::1" with port
// 7000 becomes "[::1]:7000".
std::string KnownServerName(const Endpoint& endpoint) {
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  return Lower(v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::optional<std::vector<KnownServer>> ReadKnownServers(const std::string& path, std::string& problem) {
  const std::optional<std::string> text = ReadTrusted(path, problem);
  if (!text) {
    return std::nullopt;
  }
  std::vector<KnownServer> servers;
  std::istringstream lines(*text);
  std::string line;
  // Blank and comment lines are counted too, so the number in the message matches what an editor
  // shows. One line that does not parse makes the whole file unusable, rather than letting a
  // recorded server pass as unknown.
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    std::optional<KnownServer> known = ParseLine(line);
    if (!known) {
      problem = "line " + std::to_string(number) + " of the known-servers file " + path +
                " is not \"HOST:PORT SHA256:...\"; correct it or remove it";
      return std::nullopt;
    }
    servers.push_back(std::move(*known));
  }
  return servers;
}

bool RecordKnownServer(const std::string& path, const std::string& server, const std::string& fingerprint,
                       bool replace, std::string& problem) {
  // The whole file is checked first, so nothing is added to or rewritten in a file that
  // ReadKnownServers refuses.
  const std::optional<std::vector<KnownServer>> servers = ReadKnownServers(path, problem);
  if (!servers) {
    return false;
  }
  const std::string name = Lower(server);
  const bool listed = std::any_of(servers->begin(), servers->end(),
                                  [&name](const KnownServer& known) { return known.server == name; });
  if (!listed) {
    return Append(path, name + " " + fingerprint + "\n", problem);
  }
  // A listed server without `replace` counts as success even if its recorded fingerprint differs;
  // comparing the two is the task of CheckKnownServer.
  if (!replace) {
    return true;
  }
  // Comments and other lines stay as they were; only this server's changes.
  std::string unused;
  std::istringstream lines(*ReadTrusted(path, unused));
  std::string text;
  std::string line;
  while (std::getline(lines, line)) {
    const std::optional<KnownServer> known = ParseLine(line);
    // Every line that names this server is changed, so duplicates end up with the same
    // fingerprint. Each line is written with a newline, even if the last one had none.
    text += (known && known->server == name ? name + " " + fingerprint : line) + "\n";
  }
  return Rewrite(path, text, problem);
}

std::uint32_t CheckKnownServer(const std::string& path, const std::string& server, const std::string& fingerprint,
                               std::string& problem) {
  const std::optional<std::vector<KnownServer>> servers = ReadKnownServers(path, problem);
  if (!servers) {
    return kStatusServerNotTrusted;
  }
  const std::string name = Lower(server);
  // With several lines for one server, the first one decides.
  const auto known = std::find_if(servers->begin(), servers->end(),
                                  [&name](const KnownServer& entry) { return entry.server == name; });
  if (known == servers->end()) {
    return RecordKnownServer(path, name, fingerprint, false, problem) ? 0 : kStatusServerNotTrusted;
  }
  // An exact string comparison: `fingerprint` has to come in the canonical form that ParseLine
  // stores, or the same key would look changed.
  if (known->fingerprint == fingerprint) {
    return 0;
  }
  problem = "the job server at " + name + " shows the key " + fingerprint + ", not the one recorded for it (" +
            known->fingerprint + "); if its key was made anew, remove the line " + name + " from " + path +
            " (or run kestravon-ctl server trust " + name + " --replace), otherwise someone may be in between";
  return kStatusServerKeyChanged;
}

}  // namespace jobd::client
