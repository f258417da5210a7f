// Test support for the driver layers and kestravon-ctl: a private temporary
// folder holding the profile (KESTRAVON_PROFILE points at it for the test)
// and the socket and database of a kestravon-jobd process started from it,
// directly or on first use of its socket as systemd starts it.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"

namespace kv_test {

// True as soon as `condition` holds; false when it still does not after ten
// seconds of real time.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True when a job server completes the handshake at the socket.
bool Answers(const std::string& socket);

// True while the child process has not ended; reaps it once it has.
bool Running(pid_t pid);

// A loopback port that nothing listens on.
int ClosedPort();

// A fault rule that holds up the next `count` item writes of tool sessions
// by `ms` milliseconds each: a tool's read and its write fall apart.
inline jobd::client::FaultRule ToolWriteDelay(std::uint32_t ms, std::uint32_t count) {
  jobd::client::FaultRule delay;
  delay.action = jobd::client::FaultRule::kDelay;
  delay.command = jobd::ToWire(jobd::Command::kWriteItems);
  delay.kinds = 4;  // tools
  delay.count = count;
  delay.value = ms;
  return delay;
}

class PeripheralFixture : public ::testing::Test {
 public:
  // Makes the folder, points KESTRAVON_PROFILE into it and names the socket
  // and the database of this machine's job server in the profile.
  void SetUp() override;
  // Stops every daemon the test started and removes the folder.
  void TearDown() override;

  // Starts kestravon-jobd in the foreground on the socket and database of
  // the profile (or those given) and waits until it answers; 0 on failure.
  // With testFaults the daemon accepts fault rules; `options` go after the
  // others (limits such as "--max-registrations 4").
  pid_t StartDaemon(const std::string& socket = "", const std::string& database = "", bool testFaults = false,
                    const std::vector<std::string>& options = {});
  // SIGTERM and wait.
  void StopDaemon(pid_t pid);
  // Plays systemd's socket activation on the profile's socket: listens there
  // at once (mode 0600 in a 0700 folder) and, once a first connection waits,
  // lets `startDelay` (real time) pass and starts kestravon-jobd in the
  // foreground with the socket handed over as descriptor 3 (LISTEN_FDS=1,
  // LISTEN_PID its own). The pid that becomes the daemon's, 0 on failure.
  pid_t ActivateOnFirstUse(std::chrono::milliseconds startDelay);

  std::string m_folder;
  std::string m_socket;
  std::string m_database;
  std::vector<pid_t> m_daemons;
};

}  // namespace kv_test
