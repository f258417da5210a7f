// The known-servers file.
#include "client/known_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Gives nullopt for anything that is not a numeric address. An IPv6 result comes back in brackets
// and an IPv4 one without, and CanonicalHost relies on that difference to tell them apart.
std::optional<std::string> CanonicalAddress(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  char text[INET6_ADDRSTRLEN] = {};
  // As the resolver reads a numeric host: "127.1" and "0x7f.0.0.1" are 127.0.0.1.
  if (host.find(':') == std::string::npos && ::inet_aton(host.c_str(), &v4) != 0) {
    return std::string(::inet_ntop(AF_INET, &v4, text, sizeof text));
  }
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) {
    return std::nullopt;
  }
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    return std::string(::inet_ntop(AF_INET, &v4, text, sizeof text));
  }
  return "[" + std::string(::inet_ntop(AF_INET6, &v6, text, sizeof text)) + "]";
}

std::string FileLabel(Peers peers) { return peers == Peers::kPrinters ? "known-printers file" : "known-servers file"; }

// The file's folder is checked as the socket's is: whoever may change it
// could put another file, and other keys, in its place.
bool FolderTrusted(const std::string& path, Peers peers, std::string& problem) {
  const std::string folder = ParentFolder(path);
  struct stat info {};
  // An absent folder passes, since nothing has been recorded yet; ReadTrusted then finds no file
  // and returns empty text. Append creates the folder before calling this, so there the new folder
  // itself is examined.
  if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) {
    return true;
  }
  std::string error;
  if (TrustedFolder(folder, "the folder of the " + FileLabel(peers), error)) {
    return true;
  }
  problem = error + "; make it a folder of this user that only this user may write (chmod 700)";
  return false;
}

std::string Unusable(const std::string& path, Peers peers) {
  return "the " + FileLabel(peers) + " " + path +
         " is not a file of this user that only this user may write; make it one (chmod 600) or remove it";
}

// The file as it is, or nullopt with `problem`. A missing file is empty.
std::optional<std::string> ReadTrusted(const std::string& path, Peers peers, std::string& problem) {
  if (!FolderTrusted(path, peers, problem)) {
    return std::nullopt;
  }
  // O_NOFOLLOW makes the open fail when the file itself is a link. O_NONBLOCK keeps the open from
  // hanging on a FIFO, which the regular-file test below then refuses.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) {
    return std::string();
  }
  struct stat info {};
  // fstat looks at the opened descriptor, so the checks apply to the very file that is read even
  // if the path is renamed meanwhile. The mask 022 refuses write access for group and others: 0644
  // passes, 0664 does not. Unlike the secret, this file may be readable by others.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 022) != 0 || static_cast<std::size_t>(info.st_size) > kMaxFileSize) {
    if (fd >= 0) {
      ::close(fd);
    }
    problem = Unusable(path, peers);
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Drops the zero bytes left at the end when fewer bytes arrived than fstat announced, for
  // instance because the file shrank in between.
  text.resize(done);
  return text;
}

// Accepts exactly two words; a third one makes the line invalid. Both words are stored in
// canonical form, which is what lets the callers compare names and fingerprints as plain strings.
std::optional<KnownServer> ParseLine(const std::string& line) {
  std::istringstream words(line);
  KnownServer known;
  std::string fingerprint;
  std::string extra;
  if (!(words >> known.server >> fingerprint) || (words >> extra)) {
    return std::nullopt;
  }
  std::optional<std::string> server = CanonicalServerName(known.server);
  std::optional<std::string> canonical = tls::CanonicalFingerprint(fingerprint);
  if (!server || !canonical) {
    return std::nullopt;
  }
  known.server = std::move(*server);
  known.fingerprint = std::move(*canonical);
  return known;
}

// write may take only part of the text, so the loop continues from where it stopped; an error or a
// write of zero bytes ends it with false.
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

bool Append(const std::string& path, const std::string& line, Peers peers, std::string& problem) {
  std::string unused;
  // The folder must exist before FolderTrusted runs, because that check lets an absent folder
  // pass.
  if (!EnsureFolder(ParentFolder(path), unused)) {
    problem = "cannot make the folder of " + path + ": " + unused;
    return false;
  }
  if (!FolderTrusted(path, peers, problem)) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // fsync is part of success: a key is reported as recorded only once the system has accepted it
  // for storage.
  const bool written = fd >= 0 && WriteAll(fd, line) && ::fsync(fd) == 0;
  // Saved before close, which may overwrite errno, so that the message names the failure of the
  // open, write or fsync.
  const int error = errno;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!written) {
    problem = "cannot write the " + FileLabel(peers) + " " + path + ": " + std::strerror(error);
  }
  return written;
}

// Writes the whole file anew (temporary file, then renamed over it).
bool Rewrite(const std::string& path, const std::string& text, Peers peers, std::string& problem) {
  // The temporary file lies beside the target because rename cannot cross file systems. mkostemp
  // replaces the XXXXXX in this string, so afterwards it holds the real name for rename and
  // unlink.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  const bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (fd >= 0) {
    ::close(fd);
  }
  // The rename comes only after a complete write and fsync; a reader opening the path therefore
  // finds either the old file or the whole new one, never a half-written one.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = "cannot write the " + FileLabel(peers) + " " + path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultKnownServersFile() { return ParentFolder(corsyn::ProfilePath()) + "/known_servers"; }

std::string DefaultKnownPrintersFile() { return ParentFolder(corsyn::ProfilePath()) + "/known_printers"; }

// Applying this to its own result changes nothing, which matters because CheckKnownServer passes
// an already canonical name on to RecordKnownServer.
std::string CanonicalHost(const std::string& host) {
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
  // A zone names an interface, which keeps its own spelling.
  const auto zone = bare.find('%');
  const std::string zoneText = zone != std::string::npos ? bare.substr(zone) : std::string();
  // The zone is cut off first because inet_pton does not accept one. "[FE80::1%eth0]" is looked up
  // as "FE80::1", which gives "[fe80::1]"; the zone is then inserted before the closing bracket,
  // making "[fe80::1%eth0]".
  const auto address = CanonicalAddress(bare.substr(0, zone));
  if (address && zoneText.empty()) {
    return *address;
  }
  if (address && address->front() == '[') {
    return address->substr(0, address->size() - 1) + zoneText + "]";
  }
  // Text with a colon that did not parse as an address still gets brackets, so that the colon
  // before the port stays distinguishable.
  if (bare.find(':') != std::string::npos) {
    return "[" + Lower(bare) + "]";
  }
  // "office." and "office" are one name to the resolver.
  while (bare.size() > 1 && bare.back() == '.') {
    // The length test in the loop keeps a host of "." from becoming empty.
    bare.pop_back();
  }
  return Lower(bare);
}

std::optional<std::string> CanonicalServerName(const std::string& server) {
  const auto colon = server.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == server.size()) {
    return std::nullopt;
  }
  const std::string host = server.substr(0, colon);
  const std::string port = server.substr(colon + 1);
  const bool bracketed = host.front() == '[' && host.back() == ']';
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // An IPv6 host must be bracketed here, because in "::1:7000" the last colon could belong to the
  // address. The port is printed again from its number, so "office:07000" and "office:7000" give
  // the same name.
  if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535 ||
      (host.find(':') != std::string::npos && !bracketed)) {
    return std::nullopt;
  }
  return CanonicalHost(host) + ":" + std::to_string(value);
}

// Must produce the same spelling as CanonicalServerName, since the result is compared with names
// from the file. An endpoint's host may come without brackets; CanonicalHost adds them for IPv6.
std::string KnownServerName(const Endpoint& endpoint) {
  return CanonicalHost(endpoint.host) + ":" + std::to_string(endpoint.port);
}

std::optional<std::vector<KnownServer>> ReadKnownServers(const std::string& path, std::string& problem, Peers peers) {
  const std::optional<std::string> text = ReadTrusted(path, peers, problem);
  if (!text) {
    return std::nullopt;
  }
  std::vector<KnownServer> servers;
  std::istringstream lines(*text);
  std::string line;
  // Counts blank and comment lines too, so the number in `problem` matches what an editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    std::optional<KnownServer> known = ParseLine(line);
    // One bad line refuses the whole file. Were it skipped, a server whose line was mistyped would
    // look unknown, and CheckKnownServer would record whatever key it shows next.
    if (!known) {
      problem = "line " + std::to_string(number) + " of the " + FileLabel(peers) + " " + path +
                " is not \"HOST:PORT SHA256:...\"; correct it or remove it";
      return std::nullopt;
    }
    servers.push_back(std::move(*known));
  }
  return servers;
}

// `fingerprint` is written as given, so it should already be in the canonical form that ParseLine
// produces.
bool RecordKnownServer(const std::string& path, const std::string& server, const std::string& fingerprint,
                       bool replace, std::string& problem, Peers peers) {
  const std::optional<std::vector<KnownServer>> servers = ReadKnownServers(path, problem, peers);
  if (!servers) {
    return false;
  }
  const std::string name = CanonicalServerName(server).value_or(Lower(server));
  const bool listed = std::any_of(servers->begin(), servers->end(),
                                  [&name](const KnownServer& known) { return known.server == name; });
  if (!listed) {
    return Append(path, name + " " + fingerprint + "\n", peers, problem);
  }
  // Without `replace` an existing line is kept and the result is true even if it holds another
  // fingerprint; a caller that cares has to compare first, as CheckKnownServer does.
  if (!replace) {
    return true;
  }
  // Comments and other lines stay as they were; only this server's changes.
  std::string unused;
  std::istringstream lines(*ReadTrusted(path, peers, unused));
  std::string text;
  std::string line;
  while (std::getline(lines, line)) {
    const std::optional<KnownServer> known = ParseLine(line);
    // Every line for this server is changed, not just the first, so no duplicate keeps the old
    // key. Each line is written with a newline, including a last one that had none.
    text += (known && known->server == name ? name + " " + fingerprint : line) + "\n";
  }
  return Rewrite(path, text, peers, problem);
}

std::uint32_t CheckKnownServer(const std::string& path, const std::string& server, const std::string& fingerprint,
                               std::string& problem) {
  const std::optional<std::vector<KnownServer>> servers = ReadKnownServers(path, problem);
  if (!servers) {
    return kStatusServerNotTrusted;
  }
  const std::string name = CanonicalServerName(server).value_or(Lower(server));
  // With several lines for one server the first decides.
  const auto known = std::find_if(servers->begin(), servers->end(),
                                  [&name](const KnownServer& entry) { return entry.server == name; });
  if (known == servers->end()) {
    // A key that cannot be recorded fails the connection check; otherwise each later connection
    // would again count as the first, and a changed key would go unnoticed.
    return RecordKnownServer(path, name, fingerprint, false, problem) ? 0 : kStatusServerNotTrusted;
  }
  // A plain string comparison against the canonical form from the file, so the caller's
  // fingerprint must be spelled the same way; another spelling of the same key would count as a
  // changed key.
  if (known->fingerprint == fingerprint) {
    return 0;
  }
  problem = "the job server at " + name + " shows the key " + fingerprint + ", not the one recorded for it (" +
            known->fingerprint + "); if its key was made anew, remove the line " + name + " from " + path +
            " (or run kestravon-ctl server trust " + name + " --replace), otherwise someone may be in between";
  return kStatusServerKeyChanged;
}

}  // namespace jobd::client
