// The benchmarks' daemon and percentiles.
#include "bench_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

// Runs a job server process for a benchmark and picks percentiles from timings. StartDaemon makes
// a temporary folder and hands over to RestartDaemon, which spawns the process and polls its
// socket. The caller's Daemon carries folder, socket and pid between calls, so RestartDaemon needs
// the first two filled in.
extern char** environ;

namespace kvbench {

jobd::client::Endpoint Daemon::Endpoint() const {
  jobd::client::Endpoint endpoint;
  endpoint.path = socket;
  return endpoint;
}

bool StartDaemon(const char* namePrefix, const std::vector<std::string>& extraOptions, Daemon& daemon) {
  std::string pattern = std::string("/tmp/") + namePrefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  daemon.folder = pattern;
  daemon.socket = daemon.folder + "/run/jobd.sock";
  return RestartDaemon(extraOptions, daemon);
}

bool RestartDaemon(const std::vector<std::string>& extraOptions, Daemon& daemon) {
  std::vector<std::string> arguments{KV_JOBD_BINARY, "--foreground", "--socket", daemon.socket,
                                     "--db",         daemon.folder + "/data/jobd.db"};
  arguments.insert(arguments.end(), extraOptions.begin(), extraOptions.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `arguments`, which must stay unchanged until the
  // spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const bool spawned = ::posix_spawn(&daemon.pid, KV_JOBD_BINARY, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (spawned && std::chrono::steady_clock::now() < deadline) {
    // A successful spawn proves only that a process exists, so readiness is an accepted
    // connection, retried every 10 ms.
    if (jobd::client::Connection().Open(daemon.Endpoint()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void StopDaemon(Daemon& daemon) {
  // kill() with 0 or -1 would signal a whole group or every permitted process.
  if (daemon.pid > 0) {
    ::kill(daemon.pid, SIGTERM);
    ::waitpid(daemon.pid, nullptr, 0);
    daemon.pid = -1;
  }
  if (!daemon.folder.empty()) std::filesystem::remove_all(daemon.folder);
}

double Percentile(std::vector<double>& samples, double fraction) {
  if (samples.empty()) return 0;
  // The cast rounds down: fraction 0.5 of 10 samples gives 4.5, so index 4, the fifth smallest.
  const auto at = samples.begin() + static_cast<std::ptrdiff_t>(fraction * static_cast<double>(samples.size() - 1));
  // Reorders the caller's samples, only as far as placing this one.
  std::nth_element(samples.begin(), at, samples.end());
  return *at;
}

}  // namespace kvbench
