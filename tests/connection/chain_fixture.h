// The status server's window made by its real constructor against real
// kestravon-jobd processes and the real client, network and driver
// libraries, in a private profile and desktop; the peripheral's side is
// played through tool sessions on the test's daemon. Main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/monitor_wnd.h"
#include "client/client.h"
#include "connection/driver_threads.h"
#include "corsyn/clock.h"
#include "framework/testing.h"
#include "peripheral_fixture.h"
#include "res/resources.h"
#include "status/status_record.h"

namespace chain_test {

constexpr const char* kStartFailed = "Failed to start Kestravon Server. Please restart the computer and try again.";

class ChainTest : public kv_test::PeripheralFixture {
 public:
  void SetUp() override {
    PeripheralFixture::SetUp();
    const std::string runtime = m_folder + "/xdg";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("KESTRAVON_JOBD", KV_JOBD_BINARY, 1);
    fwtest::EnsurePlatform();
    fwtest::Reset();
    RegisterResources(KestravonResources());
    fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDOK); });
    g_bInitializing = TRUE;
    Profile("Kestravon Device", "Model", "11");
    Profile("Kestravon Device", "Name", "R200 desk");
    Profile("Kestravon Device", "Port", "1");
    Profile("Kestravon Device", "Port Mode", "3");
  }

  // Stops what the start-up made, in the shutdown's order, then the daemons.
  void TearDown() override {
    if (CWnd* window = CWnd::FromHandle(m_hwnd)) {
      auto* monitor = static_cast<CMonitorWnd*>(window);
      monitor->UnregisterEvents();
      StopDeviceDriverThread();
      monitor->LogoutFromServer();
      StopPrintingSystemThread();
      DestroyDriverSemaphores();
      monitor->DestroyWindow();
    } else {
      StopDeviceDriverThread();
      StopPrintingSystemThread();
      DestroyDriverSemaphores();
    }
    fwtest::Pump(20);
    fwtest::Reset();
    PeripheralFixture::TearDown();
  }

  static void Profile(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(WrtProfileString(section, key, value.c_str()), 0u);
  }

  void ServerMachine() {
    Profile("Kestravon Network Services", "Server Installed", "1");
    const char* fax[][2] = {{"ReceivedFaxes", "Local"}, {"CoverPageCompnay", "Orvel Ltd"}, {"Prefix", "9"},
                            {"FaxHeading", "Orvel front desk"}, {"FaxNumber", "555 0100"}, {"AnswerMode", "2"}};
    for (const auto& [key, value] : fax) Profile("InstallReg", key, value);
  }

  // A client machine whose connection list names this test's daemon.
  void ClientMachine(const std::string& defaultServer) {
    Profile("Kestravon Network Services", "Server Installed", "0");
    Profile("Kestravon Connections", "Server1", "printhost,Kestravon,unix:" + m_socket);
    Profile("VrnUtil", "DefaultDDSServer", defaultServer);
  }

  CMonitorWnd* Start() {
    auto* window = new CMonitorWnd();
    m_hwnd = window->GetSafeHwnd();
    return window;
  }

  // Polls as the one-second timer does until `done` or a deadline.
  bool PollUntil(CMonitorWnd* window, const std::function<bool()>& done) {
    // A close may destroy the window before the first poll.
    return kv_test::WaitFor([&] {
      if (!::IsWindow(m_hwnd)) return true;
      window->OnTimer(IDT_POLL);
      fwtest::Pump(5);
      return !::IsWindow(m_hwnd) || done();
    });
  }

  // A tool session on the test's daemon (the peripheral's side).
  jobd::client::Connection Tool(jobd::ClientKind kind = jobd::ClientKind::kTool) {
    jobd::client::Connection connection;
    jobd::client::Endpoint endpoint;
    endpoint.path = m_socket;
    EXPECT_EQ(connection.Open(endpoint), 0u);
    EXPECT_EQ(connection.Login(kind, "Kestravon"), 0u);
    return connection;
  }

  void Fault(std::uint16_t command, std::uint32_t status, std::uint32_t count = 1000) {
    jobd::client::FaultRule rule;
    rule.command = command;
    rule.value = status;
    rule.count = count;
    EXPECT_EQ(Tool().Fault(rule), 0u);
  }

  HWND m_hwnd = 0;
  corsyn::ScopedTimeScale m_fastClock{0.01};
};

// A started server machine with its device attached at the first event.
class ServerEventTest : public ChainTest {
 public:
  void SetUp() override {
    ChainTest::SetUp();
    ASSERT_NE(StartDaemon("", "", true), 0);
    ServerMachine();
    m_window = Start();
    ASSERT_TRUE(m_window->m_bLoggedIn);
    ASSERT_TRUE(PollUntil(m_window, [this] { return m_window->m_bAttached != 0; }));
  }
  CMonitorWnd* m_window = nullptr;
};

}  // namespace chain_test
