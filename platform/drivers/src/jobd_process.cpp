// Starting and stopping kestravon-jobd.
#include "jobd_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "client/client.h"
#include "drivers/device_config.h"

extern char** environ;

namespace drivers {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollPause{20};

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

// The process that listens at the Unix socket `path` (its pid, 0 when the
// kernel does not say), or nullopt when nothing accepts connections there or
// what does is not this user's (another user's socket is never a job server
// to wait for). A backlog that is full still counts as listening.
std::optional<pid_t> ListenerOf(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path || jobd::client::CheckSocketFolder(path) != 0) {
    return std::nullopt;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<pid_t> listener;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // On a Unix socket the peer of a client is whoever called listen().
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (jobd::client::ServerPeerTrusted(fd)) {
      listener = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 ? credentials.pid : 0;
    }
  } else if (errno == EAGAIN) {
    listener = 0;
  }
  ::close(fd);
  return listener;
}

}  // namespace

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

bool ServerAnswers(const lanvo::Endpoint& endpoint) {
  jobd::client::Connection connection;
  return connection.Open(ClientEndpoint(endpoint)) == 0;
}

bool Listening(const lanvo::Endpoint& endpoint) {
  if (endpoint.kind != lanvo::Endpoint::Kind::Unix) {
    return ServerAnswers(endpoint);
  }
  return ListenerOf(endpoint.path).has_value();
}

bool WaitUntilAnswers(const lanvo::Endpoint& endpoint, std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (SteadyClock::now() < deadline) {
    // One connection waits for the greeting as long as the limit allows: a
    // job server being started takes it from the backlog once it runs.
    jobd::client::Options options;
    options.callLimit = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()),
                                 std::chrono::milliseconds(1));
    jobd::client::Connection connection;
    if (connection.Open(ClientEndpoint(endpoint), options) == 0) {
      return true;
    }
    if (!Listening(endpoint)) {
      return false;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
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

Serving WaitUntilServing(pid_t pid, const lanvo::Endpoint& endpoint, std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  while (SteadyClock::now() < deadline) {
    if (ServerAnswers(endpoint)) {
      if (ListenerOf(endpoint.path) == pid) {
        return Serving::kByChild;
      }
      // Another job server took the socket first; the started one has
      // nothing to serve.
      StopProcess(pid, limit);
      return Serving::kByAnother;
    }
    if (Ended(pid)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      return Listening(endpoint) && WaitUntilAnswers(endpoint, left) ? Serving::kByAnother : Serving::kNot;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  StopProcess(pid, limit);
  return Serving::kNot;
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
