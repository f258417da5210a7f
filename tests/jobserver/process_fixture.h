// The kestravon-jobd program started by a test: spawned with arguments, an
// environment and a handed-over socket, waited for, and connected to.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_client.h"

namespace jobd::test {

struct Finished {
  int exitCode = -1;
  std::string errors;
};

// How a test starts the program besides its arguments.
struct Launch {
  std::vector<std::pair<std::string, std::string>> environment;
  int handedFd = -1;
  rlim_t openFileLimit = 0;  // not 0: the program's soft and hard open file limit
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jobd-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_socket = m_folder + "/run/jobd.sock";
    m_db = m_folder + "/data/jobd.db";
  }
  void TearDown() override {
    for (const pid_t pid : m_running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(m_folder);
  }

  // Starts the program with `arguments`; standard error goes to `errors`,
  // standard input comes from `input`. The environment gets `launch`'s
  // variables and open file limit; a `launch.handedFd` becomes descriptor 3 with LISTEN_FDS=1 and
  // LISTEN_PID naming the program, as systemd hands a socket over.
  pid_t Spawn(const std::vector<std::string>& arguments, const std::string& errors = "/dev/null",
              const std::string& input = "/dev/null", const Launch& launch = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (const auto& [name, value] : launch.environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      const rlimit files{launch.openFileLimit, launch.openFileLimit};
      if (launch.openFileLimit != 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0) {
        ::_exit(125);
      }
      if (launch.handedFd >= 0) {
        // dup2 onto itself would keep close-on-exec.
        if (launch.handedFd == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(launch.handedFd, 3) != 3) {
          ::_exit(126);
        }
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
      }
      const int in = ::open(input.c_str(), O_RDONLY);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(KV_JOBD_BINARY)};
      for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(KV_JOBD_BINARY, argv.data());
      ::_exit(127);
    }
    m_running.push_back(pid);
    return pid;
  }

  Finished Run(const std::vector<std::string>& arguments, const std::string& input = "/dev/null",
               const Launch& launch = {}) {
    const std::string errors = m_folder + "/errors.txt";
    const pid_t pid = Spawn(arguments, errors, input, launch);
    Finished finished;
    finished.exitCode = Wait(pid);
    std::ifstream file(errors);
    std::stringstream text;
    text << file.rdbuf();
    finished.errors = text.str();
    return finished;
  }

  int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::erase(m_running, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::string> ServeArguments() const { return {"--foreground", "--socket", m_socket, "--db", m_db}; }

  // A logged-in client of the daemon at the socket, once it answers.
  std::unique_ptr<TestClient> ConnectWhenServing(const std::string& socket) {
    std::unique_ptr<TestClient> client;
    WaitFor([&] {
      client = TestClient::ConnectLocal(socket);
      return client != nullptr;
    });
    if (client == nullptr || client->HelloLogin(ClientKind::kTool) == 0) {
      ADD_FAILURE() << "the daemon does not serve " << socket;
      return nullptr;
    }
    return client;
  }

  std::string m_folder;
  std::string m_socket;
  std::string m_db;
  std::vector<pid_t> m_running;
};

}  // namespace jobd::test
