// A real kestravon-jobd for the client library's tests: the program started
// on a temporary socket and database, and a temporary profile whose
// connection list names it. The library is shut down after every test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "services/vrn.h"

namespace vrn_test {

using namespace std::chrono_literals;

// This machine's host name as the test profile gives it, and a second
// name the connection list maps to the same daemon under another DDS name.
constexpr const char* kHost = "testhost";
constexpr const char* kDds = "Kestravon";

class VrnFixture : public ::testing::Test {
 public:
  // Starts the daemon (again) on the same socket and database; `extra`
  // options are added to the command line.
  void StartDaemon(const std::vector<std::string>& extra = {});
  void KillDaemon();
  void SignalDaemon(int signal);

 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the profile: these sections and keys, plus the connection list
  // (`connections`, each "<host>,<dds>,<endpoint>").
  void WriteProfile(const std::map<std::string, std::map<std::string, std::string>>& keys,
                    const std::vector<std::string>& connections);
  // The profile the fixture starts with: host kHost, socket m_socket, the
  // daemon as the first connection and a server that is not running second.
  void WriteDefaultProfile();

  // The library logged in the way the status server does.
  void LoginAsStatusServer();
  // A connection of its own, logged in as `kind` (the same user).
  std::unique_ptr<jobd::client::Connection> Client(jobd::ClientKind kind = jobd::ClientKind::kTool);
  // Attaches a device through a tool connection; its id.
  VRNID AttachDevice(const std::string& name = "Orvel MFP");
  // Runs the command-line client `binary` with `args` against this daemon;
  // its exit code (-1 when it did not exit).
  int RunTool(const char* binary, std::vector<std::string> args) const;

  std::string m_folder;
  std::string m_socket;
  std::string m_absentSocket;
  std::string m_db;
  std::string m_profile;
  pid_t m_daemon = -1;
  VRNID m_user = 0;
};

// A test name from a case's description: letters and digits kept, the rest '_'.
std::string CaseName(const char* description);

// Waits until `condition` holds or ten seconds pass; the condition's last value.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace vrn_test
