// The in-process daemon of the tests.
#include "daemon_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "daemon/log.h"

namespace jobd::test {

void DaemonFixture::SetUp() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char pattern[] = "/tmp/jobd-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  m_folder = pattern;
  m_config.socketPath = m_folder + "/run/jobd.sock";
  m_config.databasePath = m_folder + "/data/jobd.db";
  m_config.testFaults = true;
  // Runs before the daemon is built from m_config, so a derived fixture's limits take effect;
  // changed later, they would not be in the configuration handed over here.
  Configure(m_config);
  SetLogTarget(LogTarget::kNone);
  m_daemon = std::make_unique<Daemon>(m_config);
  std::string error;
  ASSERT_TRUE(m_daemon->Start(error)) << error;
  m_thread = std::thread([this] { m_daemon->Run(); });
}

void DaemonFixture::StopDaemon() {
  // Not joinable after an earlier stop or when SetUp failed before starting the thread, so
  // TearDown can call this again.
  if (m_thread.joinable()) {
    m_daemon->RequestStop();
    m_thread.join();
  }
  // Destroyed after the join, because Run uses the object until then.
  m_daemon.reset();
}

void DaemonFixture::TearDown() {
  StopDaemon();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

std::unique_ptr<TestClient> DaemonFixture::Connect() { return TestClient::ConnectLocal(m_config.socketPath); }

std::unique_ptr<TestClient> DaemonFixture::ConnectTcp() { return TestClient::ConnectTcp(m_daemon->TcpPort()); }

std::unique_ptr<TestClient> DaemonFixture::LoggedIn(ClientKind kind) {
  auto client = Connect();
  if (client == nullptr || client->HelloLogin(kind) == 0) {
    ADD_FAILURE() << "cannot log in to the test daemon";
  }
  return client;
}

}  // namespace jobd::test
