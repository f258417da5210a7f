// A real job server daemon for a test: in-process on its own thread, with a
// temporary private folder for its socket and database, stopped and removed
// after the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "daemon/daemon.h"
#include "test_client.h"

namespace jobd::test {

class DaemonFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Adjusts the configuration before the daemon starts.
  virtual void Configure(DaemonConfig& config) { (void)config; }

  std::unique_ptr<TestClient> Connect();
  std::unique_ptr<TestClient> ConnectTcp();
  // A client that has made the handshake and logged in as `kind`.
  std::unique_ptr<TestClient> LoggedIn(ClientKind kind = ClientKind::kTool);
  void StopDaemon();

  std::string m_folder;
  DaemonConfig m_config;
  std::unique_ptr<Daemon> m_daemon;
  std::thread m_thread;
};

}  // namespace jobd::test
