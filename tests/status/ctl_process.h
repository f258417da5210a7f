// kestravon-ctl as a child process of a test, playing the device on the job
// server that the profile names; its output is dropped.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace status_test {

// Starts kestravon-ctl with `args`; its pid, for the caller to reap.
inline pid_t SpawnCtl(std::vector<std::string> args) {
  args.insert(args.begin(), KV_CTL_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int quiet = ::open("/dev/null", O_RDWR);
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
    ::execv(KV_CTL_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace status_test
