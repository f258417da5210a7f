// Starting the printer bridge and waiting for its device.
#include "printer_bridge.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client/client.h"
#include "drivers/device_config.h"
#include "jobd_process.h"

// Runs the printer bridge as a child process and learns of its progress through the job server,
// with no channel to the bridge itself. StartBridge spawns the program that BridgeProgram names,
// then WaitUntilAttached polls the server with the returned pid. The caller owns that pid and has
// to end the process.
extern char** environ;

namespace drivers {
namespace {

constexpr std::chrono::milliseconds kPollPause{50};

// Each call opens a new connection, and a failure at any step counts as not attached yet. Any
// device id the server gives is accepted, without checking whose it is.
bool DeviceAttached(const lanvo::Connection& server) {
  jobd::client::Connection connection;
  jobd::ObjectId device = 0;
  return connection.Open(ClientEndpoint(server.endpoint)) == 0 &&
         connection.Login(jobd::ClientKind::kTool, server.ddsName) == 0 && connection.GetDeviceId(&device) == 0;
}

}  // namespace

std::string BridgeProgram() {
  if (const char* configured = std::getenv("KESTRAVON_IPPD"); configured != nullptr && configured[0] != '\0') {
    return configured;
  }
  return ProgramFolder() + "/kestravon-ippd";
}

pid_t StartBridge(const std::string& program, const std::string& uri) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  // The stop signal must reach the bridge's handler whatever the starting
  // program (a Qt application) blocked or ignored.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    sigaddset(&defaults, signal);
  }
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and default signals set above take effect only through these flags. SETSID also keeps
  // the terminal's Ctrl-C from reaching the bridge.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> words{program, "--parent", std::to_string(::getpid()), uri};
  // These pointers refer to the strings in words, which must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv{words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
  pid_t pid = 0;
  const int problem = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return problem == 0 ? pid : 0;
}

bool WaitUntilAttached(pid_t bridge, const lanvo::Connection& server, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (DeviceAttached(server)) {
      return true;
    }
    int status = 0;
    // This reaps an ended bridge, so the caller's kill(bridge, 0) then fails and tells an early
    // end from a timeout, which leaves the bridge running.
    if (::waitpid(bridge, &status, WNOHANG) == bridge) {
      return false;
    }
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

}  // namespace drivers
