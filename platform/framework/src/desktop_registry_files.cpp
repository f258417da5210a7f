// The per-user desktop registry on disk and the client side of its sockets.
#include "desktop_registry_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kfw::desktop {
namespace {

// A 64-bit nonce written in hexadecimal, four bits to a digit.
constexpr std::size_t kNonceDigits = 16;
constexpr std::size_t kMaxEntries = 4096;
// One budget for connecting and sending together, not for each.
constexpr int kSendDeadlineMs = 200;
constexpr int kConnectRetryMs = 2;
constexpr int kListenBacklog = 64;
constexpr std::string_view kSocketSuffix = ".sock";
constexpr std::string_view kTitleSuffix = ".title";
constexpr std::string_view kTempSuffix = ".tmp";

bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for an empty string as well; the caller passes a piece of fixed length. Capitals are
// refused because MakeProgramName writes lower case.
bool IsLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A decimal number below `limit`, or nullopt.
std::optional<unsigned long> ParseNumber(std::string_view s, unsigned long limit) {
  // Ten digits are enough for every limit used here, and the length check keeps the sum below from
  // growing without bound.
  if (!IsDigits(s) || s.size() > 10) return std::nullopt;
  unsigned long v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned long>(c - '0');
  // Zero is refused because it is neither a usable process id nor a window handle.
  if (v == 0 || v >= limit) return std::nullopt;
  return v;
}

// "<pid>-<16 hex>" at the front of `s`: the program name's length, 0 if none.
std::size_t ProgramPrefixLength(std::string_view s, pid_t* pid) {
  // For "812-0123456789abcdef.sock" the dash is at 3, so the result is 3 + 1 + 16 = 20 and the pid
  // is 812.
  std::size_t dash = s.find('-');
  if (dash == std::string_view::npos || s.size() < dash + 1 + kNonceDigits) return 0;
  // The limit keeps the id positive as a pid_t. That matters because kill, used in ProcessIsDead,
  // takes zero and negative numbers as process groups.
  auto number = ParseNumber(s.substr(0, dash), 0x80000000ul);
  if (!number || !IsLowerHex(s.substr(dash + 1, kNonceDigits))) return 0;
  *pid = static_cast<pid_t>(*number);
  return dash + 1 + kNonceDigits;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Splits a finished name into the program and what follows it: exactly the socket suffix, or a
// dash, a window number and the title suffix. Other names give nullopt, so unrelated files in the
// folder are ignored.
std::optional<RegistryEntry> ParseOwnedName(std::string_view name) {
  RegistryEntry e{RegistryEntry::Kind::Socket, {}, 0, 0};
  std::size_t len = ProgramPrefixLength(name, &e.pid);
  if (len == 0) return std::nullopt;
  e.program = std::string(name.substr(0, len));
  std::string_view rest = name.substr(len);
  if (rest == kSocketSuffix) return e;
  if (rest.size() > 1 && rest[0] == '-' && EndsWith(rest, kTitleSuffix)) {
    // With "-5.title" the size is 8, so 8 - 1 - 6 = 1 character is taken: "5". For "-.title"
    // nothing is left and ParseNumber refuses it. The limit keeps the top bit clear, as a local
    // handle needs.
    auto window = ParseNumber(rest.substr(1, rest.size() - 1 - kTitleSuffix.size()), 0x80000000ul);
    if (!window) return std::nullopt;
    e.kind = RegistryEntry::Kind::Title;
    e.window = static_cast<HWND>(*window);
    return e;
  }
  return std::nullopt;
}

bool FillSocketAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  // The path must be shorter than the array, so that a zero byte from the cleared structure still
  // ends it.
  if (path.size() >= sizeof addr->sun_path) return false;
  path.copy(addr->sun_path, path.size());
  return true;
}

// Sequenced packets keep record boundaries, so one send arrives as one record and no framing is
// needed.
int NewSocket() { return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Never negative: poll would take a negative timeout as waiting forever.
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Connects without blocking; a peer whose queue is full is retried until the
// deadline. Returns the descriptor or -1 with errno set.
int ConnectBefore(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  sockaddr_un addr;
  if (!FillSocketAddress(path, &addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = NewSocket();
  if (fd < 0) return -1;
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    // EAGAIN is how a Unix socket reports a full backlog; other errors will not pass by waiting.
    // The deadline is checked after the attempt, so a deadline of "now" still gives one try.
    if (errno != EAGAIN || MillisecondsLeft(deadline) == 0) break;
    // With no descriptors, poll is just a short sleep between attempts.
    poll(nullptr, 0, kConnectRetryMs);
  }
  // close may change errno, and PeerIsListening reads it to tell a busy peer from an absent one.
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

bool SendBefore(int fd, const WireRecord& record, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE, which
    // would by default end this process.
    ssize_t n = send(fd, &record, sizeof record, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof record)) return true;
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return false;
    int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    // The result is not needed: the loop sends again and works out the remaining time afresh,
    // whether poll saw room, timed out or was interrupted.
    poll(&p, 1, left);
  }
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Asks the system for random bytes without waiting for them; when they are not ready, it mixes the
// clock and the process id instead, so a name can always be made.
std::uint64_t RandomNonce() {
  std::uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<std::uint64_t>(ts.tv_nsec) << 20) ^ static_cast<std::uint64_t>(ts.tv_sec) ^
         (static_cast<std::uint64_t>(getpid()) << 40);
}

std::string DirectoryPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path would depend on the working folder, and programs of the same user would then
  // not meet in one place.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/kestravon-desktop";
  return "/tmp/kestravon-desktop-" + std::to_string(geteuid());
}

}  // namespace

std::optional<RegistryEntry> ParseRegistryEntry(std::string_view fileName) {
  if (!fileName.empty() && fileName[0] == '.') {
    // The window stays 0: a temporary name is only tied to its program, which is what cleaning up
    // needs. "." and ".." fail the prefix check below.
    RegistryEntry e{RegistryEntry::Kind::Temporary, {}, 0, 0};
    std::size_t len = ProgramPrefixLength(fileName.substr(1), &e.pid);
    if (len == 0 || !EndsWith(fileName, kTempSuffix)) return std::nullopt;
    e.program = std::string(fileName.substr(1, len));
    return e;
  }
  return ParseOwnedName(fileName);
}

std::optional<std::string> OpenRegistryDirectory() {
  std::string dir = DirectoryPath();
  // An existing folder is fine at this point; the checks below decide whether it can be used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in this place fails the directory test.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
  return dir;
}

std::string MakeProgramName() {
  char nonce[kNonceDigits + 1];
  // Padded with zeros to 16 digits, because ProgramPrefixLength expects exactly that many.
  std::snprintf(nonce, sizeof nonce, "%016llx", static_cast<unsigned long long>(RandomNonce()));
  return std::to_string(getpid()) + "-" + nonce;
}

std::string SocketPath(const std::string& dir, const std::string& program) {
  return dir + "/" + program + std::string(kSocketSuffix);
}

std::string TitlePath(const std::string& dir, const std::string& program, HWND window) {
  return dir + "/" + program + "-" + std::to_string(window) + std::string(kTitleSuffix);
}

// The rename replaces the old file in one step, so a reader gets the old title or the new one,
// never a half-written one. The temporary name includes the window, so different windows do not
// share a file.
bool WriteTitleFile(const std::string& dir, const std::string& program, HWND window, const std::string& title) {
  std::string temp = dir + "/." + program + "-" + std::to_string(window) + std::string(kTempSuffix);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool written = WriteAll(fd, title.substr(0, kMaxStoredTitle));
  // Some write errors are only reported on closing, so a failed close keeps the old title in
  // place.
  if (close(fd) != 0) written = false;
  if (written && rename(temp.c_str(), TitlePath(dir, program, window).c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

std::optional<std::string> ReadTitleFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when the name belongs to a pipe without a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string title(kMaxStoredTitle, '\0');
  std::size_t got = 0;
  while (got < title.size()) {
    ssize_t n = read(fd, title.data() + got, title.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  // Drops the unused rest of the buffer, so that the title compares by its real length.
  title.resize(got);
  return title;
}

std::vector<RegistryEntry> ListRegistry(const std::string& dir) {
  std::vector<std::pair<std::string, RegistryEntry>> named;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  while (dirent* ent = readdir(d)) {
    if (named.size() >= kMaxEntries) break;
    if (auto e = ParseRegistryEntry(ent->d_name)) named.emplace_back(ent->d_name, std::move(*e));
  }
  closedir(d);
  // readdir gives no particular order; sorting makes a search with several matches choose the same
  // one each time. The file names are carried along only for this.
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RegistryEntry> entries;
  entries.reserve(named.size());
  for (auto& [name, e] : named) entries.push_back(std::move(e));
  return entries;
}

void RemoveProgramEntries(const std::string& dir, const std::string& program) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  // Names are gathered first and deleted after the scan, because changing a folder while reading
  // it may affect what readdir returns.
  std::vector<std::string> doomed;
  bool hasSocket = false;
  while (dirent* ent = readdir(d)) {
    auto e = ParseRegistryEntry(ent->d_name);
    if (!e || e->program != program) continue;
    if (e->kind == RegistryEntry::Kind::Socket) {
      hasSocket = true;
      continue;
    }
    doomed.push_back(dir + "/" + ent->d_name);
  }
  closedir(d);
  for (const auto& path : doomed) unlink(path.c_str());
  // If the removal is cut short, the socket is still there; another program's search then finds it
  // without a listener and finishes the job.
  if (hasSocket) unlink(SocketPath(dir, program).c_str());
}

// Signal 0 sends nothing and only checks. Any other failure, such as lacking permission, means
// that the process exists.
bool ProcessIsDead(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

bool PeerIsListening(const std::string& dir, const std::string& program) {
  pid_t pid = 0;
  if (ProgramPrefixLength(program, &pid) == 0 || ProcessIsDead(pid)) return false;
  // A full queue means the peer is there but busy: that counts as listening.
  int fd = ConnectBefore(SocketPath(dir, program), std::chrono::steady_clock::now());
  if (fd < 0) return errno == EAGAIN;
  close(fd);
  return true;
}

bool SendToPeer(const std::string& dir, const std::string& program, const WireRecord& record) {
  // Fixed once, so time spent connecting is taken off the time left for sending.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendDeadlineMs);
  int fd = ConnectBefore(SocketPath(dir, program), deadline);
  if (fd < 0) return false;
  bool sent = SendBefore(fd, record, deadline);
  close(fd);
  return sent;
}

int ListenAsProgram(const std::string& dir, const std::string& program) {
  std::string temp = dir + "/." + program + std::string(kSocketSuffix) + std::string(kTempSuffix);
  sockaddr_un addr;
  if (!FillSocketAddress(temp, &addr) || SocketPath(dir, program).size() >= sizeof addr.sun_path) return -1;
  int fd = NewSocket();
  if (fd < 0) return -1;
  // bind fails when the name exists, even if it is only a leftover.
  unlink(temp.c_str());
  // The order matters: the public name appears only after listen has succeeded, so a peer that
  // sees the socket can connect to it.
  bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, kListenBacklog) == 0 &&
            rename(temp.c_str(), SocketPath(dir, program).c_str()) == 0;
  if (ok) return fd;
  close(fd);
  unlink(temp.c_str());
  return -1;
}

// Does not use the locale, so the result is the same in every program. The sizes are compared
// first because std::equal reads as many bytes from b as a has.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace kfw::desktop
