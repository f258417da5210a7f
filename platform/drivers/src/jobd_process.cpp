// Starting and stopping kestravon-jobd.
#include "jobd_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "drivers/device_config.h"

extern char** environ;

namespace drivers {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollPause{20};

std::string ProgramFolder() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) {
    return ".";
  }
  const std::string program(path.data(), static_cast<std::size_t>(length));
  const auto slash = program.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : program.substr(0, slash);
}

// True when the child has ended (and is reaped now).
bool Ended(pid_t pid) {
  int status = 0;
  const pid_t result = ::waitpid(pid, &status, WNOHANG);
  return result == pid || (result < 0 && errno == ECHILD);
}

// The daemon gets the signals it relies on in their default state and none
// blocked, whatever the starting program (a Qt application) did with them.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&m_attr);
    posix_spawn_file_actions_init(&m_actions);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCHLD}) {
      sigaddset(&defaults, sig);
    }
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setsigdefault(&m_attr, &defaults);
    posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* Attributes() const { return &m_attr; }
  const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

 private:
  posix_spawnattr_t m_attr;
  posix_spawn_file_actions_t m_actions;
};

}  // namespace

bool ServerAnswers(const lanvo::Endpoint& endpoint) {
  jobd::client::Connection connection;
  return connection.Open(ClientEndpoint(endpoint)) == 0;
}

std::string JobdProgram() {
  if (const char* configured = std::getenv("KESTRAVON_JOBD"); configured != nullptr && configured[0] != '\0') {
    return configured;
  }
  return ProgramFolder() + "/kestravon-jobd";
}

pid_t StartJobd(const std::string& program, const std::string& socketPath, std::string& error) {
  std::vector<std::string> words{program, "--foreground", "--socket", socketPath};
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const SpawnSetup setup;
  pid_t pid = 0;
  const int problem = ::posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
  if (problem != 0) {
    error = "cannot start " + program + ": " + std::strerror(problem);
    return 0;
  }
  return pid;
}

bool WaitUntilServing(pid_t pid, const lanvo::Endpoint& endpoint, std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (SteadyClock::now() < deadline) {
    if (ServerAnswers(endpoint)) {
      return true;
    }
    if (Ended(pid)) {
      return false;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  StopProcess(pid, limit);
  return false;
}

void StopProcess(pid_t pid, std::chrono::milliseconds limit) {
  if (Ended(pid)) {
    return;
  }
  ::kill(pid, SIGTERM);
  const auto deadline = SteadyClock::now() + limit;
  while (SteadyClock::now() < deadline) {
    if (Ended(pid)) {
      return;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace drivers
