// The start-up chain from end to end against a real job server: the server
// machine's chain (printing system, database, login, fax settings, device
// driver, registrations, attachment at the first server event), its failure
// rule for each step, the client machine's choice of server, and the server
// events: a device gone or lost, an incompatible device, a user without
// InBox, and a waiting shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/monitor_wnd.h"
#include "client/client.h"
#include "connection/driver_threads.h"
#include "connection/server_events.h"
#include "corsyn/clock.h"
#include "framework/testing.h"
#include "lanvo/connections.h"
#include "peripheral_fixture.h"
#include "res/resources.h"
#include "status/status_record.h"

namespace {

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
    return kv_test::WaitFor([&] {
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

TEST_F(ChainTest, ServerMachineStartsTheWholeChain) {
  ServerMachine();
  CMonitorWnd* window = Start();
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_FALSE(window->m_bQuitPending);
  EXPECT_FALSE(g_bInitializing);
  EXPECT_EQ(std::string(window->m_szServerName), lanvo::LocalHostName());
  EXPECT_STREQ(window->m_szDdsName, "Kestravon");
  EXPECT_NE(g_hKvsThread, 0u);
  EXPECT_NE(g_hMfdThread, 0u);

  // The fax settings went to the job server once and left the profile.
  std::int32_t receivedLocal = 0;
  EXPECT_EQ(VrnGetServerData(11102, 0, ITEM_INT32, sizeof receivedLocal, &receivedLocal), 0u);
  EXPECT_EQ(receivedLocal, 1);
  char heading[256] = {};
  EXPECT_EQ(VrnGetServerData(11004, 0, ITEM_TEXT, sizeof heading, heading), 0u);
  EXPECT_STREQ(heading, "Orvel front desk");
  EXPECT_FALSE(ProfileKeyExist("InstallReg", "ReceivedFaxes"));
  EXPECT_FALSE(ProfileKeyExist("InstallReg", "AnswerMode"));

  EXPECT_NE(window->m_hServerEvent, 0u);
  EXPECT_NE(window->m_hInboxEvent, 0u);
  EXPECT_NE(window->m_hFailedJobsEvent, 0u);
  EXPECT_NE(window->m_nInboxFolderId, 0u);
  EXPECT_NE(window->m_nFailedJobsId, 0u);

  // The first server event attaches the device the driver layer brought up.
  ASSERT_TRUE(PollUntil(window, [window] { return window->m_hDeviceEvent != 0; }));
  ASSERT_TRUE(::IsWindow(m_hwnd));
  EXPECT_NE(window->m_nDeviceId, 0u);
  EXPECT_TRUE(window->m_bAttached);
  EXPECT_EQ(window->m_nDeviceModel, 11);
}

struct FailureCase {
  const char* name;
  bool serverMachine;
  std::function<void(ChainTest&)> arrange;
  bool faxKeysStay;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class ChainFailureTest : public ChainTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ChainFailureTest, EveryFailingStepShowsMessage50Once) {
  if (GetParam().serverMachine) ServerMachine();
  GetParam().arrange(*this);
  CMonitorWnd* window = Start();
  const auto boxes = fwtest::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kStartFailed);
  EXPECT_TRUE(window->m_bQuitPending);
  EXPECT_TRUE(g_bInitializing);
  EXPECT_TRUE(fwtest::TrayIcons().empty());
  if (GetParam().serverMachine) {
    EXPECT_EQ(ProfileKeyExist("InstallReg", "ReceivedFaxes") != 0, GetParam().faxKeysStay);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ChainFailureTest,
    ::testing::Values(
        FailureCase{"PrintingSystemFails", true,
                    [](ChainTest&) { ChainTest::Profile("Kestravon Drivers", "Printing Start Fails", "1"); }, true},
        FailureCase{"PrintingSystemAnswersAfter31s", true,
                    [](ChainTest&) { ChainTest::Profile("Kestravon Drivers", "Printing Start Delay", "31000"); },
                    true},
        FailureCase{"NetworkServicesDown", true,
                    [](ChainTest&) {
                      // A host name the network services cannot hand over whole.
                      ChainTest::Profile("Kestravon Network Services", "Host Name", std::string(60, 'h'));
                    },
                    true},
        FailureCase{"DatabaseCannotBeMade", true,
                    [](ChainTest& test) {
                      ASSERT_NE(test.StartDaemon("", "", true), 0);
                      test.Fault(static_cast<std::uint16_t>(jobd::Command::kInitDb), 13);
                    },
                    true},
        FailureCase{"LoginRefused", false,
                    [](ChainTest& test) {
                      test.ClientMachine("printhost");
                      ASSERT_NE(test.StartDaemon("", "", true), 0);
                      test.Fault(static_cast<std::uint16_t>(jobd::Command::kLogin), 13);
                    },
                    true},
        FailureCase{"DeviceDriverFails", true,
                    [](ChainTest&) { ChainTest::Profile("Kestravon Drivers", "Device Start Fails", "1"); }, true},
        FailureCase{"DeviceDriverAnswersAfter31s", true,
                    [](ChainTest&) { ChainTest::Profile("Kestravon Drivers", "Device Start Delay", "31000"); },
                    true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(ChainTest, ClientMachineLogsInToTheDefaultServerInAnyLetterCase) {
  ClientMachine("PRINTHOST");
  ASSERT_NE(StartDaemon(), 0);
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_STREQ(window->m_szServerName, "PRINTHOST");
  EXPECT_STREQ(window->m_szDdsName, "Kestravon");
  EXPECT_EQ(window->m_hUserLogin, 0u);
}

TEST_F(ChainTest, ClientMachineLetsTheUtilityLibraryChooseAnUnknownDefault) {
  ClientMachine("nosuchhost");
  ASSERT_NE(StartDaemon(), 0);
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_NE(window->m_hUserLogin, 0u);
  EXPECT_STRNE(window->m_szServerName, "");
  EXPECT_STRNE(window->m_szServerName, "nosuchhost");
}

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

TEST_F(ServerEventTest, DeviceGoneIsLookedForAtOnceAndFoundAgain) {
  jobd::client::Connection tool = Tool();
  ASSERT_EQ(tool.DetachDevice(m_window->m_nDeviceId), 0u);
  m_window->OnServerEvent(0, 0);
  EXPECT_FALSE(m_window->m_bAttached);
  EXPECT_EQ(m_window->m_hDeviceEvent, 0u);

  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  jobd::ObjectId device = 0;
  ASSERT_EQ(tool.AttachDevice(11, port, "R200 desk", &device), 0u);
  m_window->OnServerEvent(0, 0);
  EXPECT_TRUE(m_window->m_bAttached);
  EXPECT_NE(m_window->m_hDeviceEvent, 0u);
}

TEST_F(ServerEventTest, DeviceLostWithAnotherStatusKeepsItsRegistration) {
  const VRNID registration = m_window->m_hDeviceEvent;
  Fault(static_cast<std::uint16_t>(jobd::Command::kCheckDevice), 5, 1);
  m_window->OnServerEvent(0, 0);
  EXPECT_FALSE(m_window->m_bAttached);
  EXPECT_EQ(m_window->m_hDeviceEvent, registration);
  // The next server event attaches it again.
  m_window->OnServerEvent(0, 0);
  EXPECT_TRUE(m_window->m_bAttached);
}

TEST_F(ServerEventTest, WaitingShutdownRunsOnceTheLastApplicationLeft) {
  jobd::client::Connection application = Tool(jobd::ClientKind::kApplication);
  std::int16_t confirmed = SHUTDOWN_STATE_CONFIRMED;
  ASSERT_EQ(VrnSetServerData(SD_SHUTDOWN_STATE, 0, ITEM_INT16, sizeof confirmed, &confirmed), 0u);
  m_window->OnServerEvent(0, 0);
  ASSERT_TRUE(::IsWindow(m_hwnd));
  EXPECT_TRUE(m_window->m_bAppsConnected);

  application.Logout();
  application.Close();
  m_window->OnServerEvent(0, 0);
  EXPECT_FALSE(::IsWindow(m_hwnd));
}

TEST_F(ChainTest, IncompatibleDeviceIsAttachedAgainAtEveryServerEvent) {
  ServerMachine();
  Profile("Kestravon Device", "Model", "0");
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  ASSERT_TRUE(PollUntil(window, [window] { return window->m_hDeviceEvent != 0; }));
  EXPECT_FALSE(window->m_bAttached);
  const VRNID first = window->m_hDeviceEvent;
  window->OnServerEvent(0, 0);
  EXPECT_FALSE(window->m_bAttached);
  EXPECT_NE(window->m_hDeviceEvent, 0u);
  EXPECT_NE(window->m_hDeviceEvent, first);
}

TEST_F(ChainTest, UserWithoutInboxStillRuns) {
  ServerMachine();
  ASSERT_NE(StartDaemon("", "", true), 0);
  Fault(static_cast<std::uint16_t>(jobd::Command::kGetUserFolder), 13);
  CMonitorWnd* window = Start();
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_NE(window->m_hServerEvent, 0u);
  EXPECT_EQ(window->m_hInboxEvent, 0u);
  EXPECT_EQ(window->m_hFailedJobsEvent, 0u);
  ASSERT_TRUE(PollUntil(window, [window] { return window->m_bAttached != 0; }));
}

}  // namespace
