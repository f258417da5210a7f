// Starting programs from a command line, without a shell.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop_services.h"
#include "framework/shell.h"
#include "framework/testing.h"

extern char** environ;

namespace kfw::desktop {
namespace {

// Results of StartProgram; above 31 is success.
constexpr UINT kStarted = 33;
constexpr UINT kNotFound = 2;
constexpr UINT kCannotStart = 8;

// Signals a started program gets in their default state whatever we did with them.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCHLD};

std::function<UINT(const fwtest::ProgramStart&)>& Starter() {
  static auto* starter = new std::function<UINT(const fwtest::ProgramStart&)>;
  return *starter;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blank-separated words; a double-quoted stretch may hold blanks and the
// quotes themselves are dropped.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word += line[i];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&m_attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kDefaultSignals) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setsigdefault(&m_attr, &defaults);
    posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &m_attr; }

 private:
  posix_spawnattr_t m_attr;
};

void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Where PATH is not set: the system's own folders.
constexpr const char* kDefaultPath = "/usr/bin:/bin";

bool IsProgramFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file a first word names, or empty: an absolute path as given, a bare
// name from the absolute folders of PATH. The working folder never counts: a
// relative path names nothing, and neither do empty or relative PATH entries
// (an empty one means the working folder to the usual search).
std::string ProgramPath(const std::string& word) {
  if (word.empty() || word[0] == '/') return word;
  if (word.find('/') != std::string::npos) return {};
  const char* variable = std::getenv("PATH");
  const std::string_view path = variable != nullptr ? variable : kDefaultPath;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = std::min(path.find(':', start), path.size());
    const std::string_view folder = path.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = std::string(folder) + "/" + word;
      if (IsProgramFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

UINT ResultOfError(int error) {
  if (error == 0) return kStarted;
  return (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) ? kNotFound : kCannotStart;
}

}  // namespace

int SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string program = ProgramPath(argv[0]);
  if (program.empty()) return ENOENT;
  SpawnAttributes attr;
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), nullptr, attr.get(), args.data(), environ);
  if (error == 0) ReapInBackground(pid);
  return error;
}

void ResetProgramStartForTests() { Starter() = nullptr; }

}  // namespace kfw::desktop

UINT StartProgram(const char* commandLine, int showCmd) {
  std::string line = commandLine != nullptr ? commandLine : "";
  if (auto& starter = kfw::desktop::Starter()) return starter({line, showCmd});
  std::replace(line.begin(), line.end(), '\\', '/');
  return kfw::desktop::ResultOfError(kfw::desktop::SpawnDetached(kfw::desktop::SplitCommandLine(line)));
}

namespace fwtest {

void SetProgramStarter(std::function<UINT(const ProgramStart&)> starter) {
  kfw::desktop::Starter() = std::move(starter);
}

}  // namespace fwtest
