// The start-up chain from end to end against a real job server: the server
// machine's chain (printing system, database, login, fax settings, device
// driver, registrations, attachment at the first server event), its failure
// rule for each step, the client machine's choice of server, and the server
// events: a device gone or lost, an incompatible device, a user without
// InBox, and a waiting shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "chain_fixture.h"
#include "connection/server_events.h"
#include "lanvo/connections.h"
#include "ui/window_state.h"

namespace {

using chain_test::ChainTest;
using chain_test::kStartFailed;
using chain_test::ServerEventTest;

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

// True when a running process has `text` in its command line.
bool ProcessRunsWith(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline");
    std::string line;
    std::getline(file, line, '\n');
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A printing system that reports its start only after the start-up gave up
// on it and its semaphores were destroyed (a shutdown whose wait ran out)
// finds no stop semaphore to wait on: it takes its layer down again, and the
// job server it started goes with it, rather than idling for ever.
TEST_F(ChainTest, ALateDriverThreadWhoseSemaphoresAreGoneEnds) {
  ServerMachine();
  Profile("Kestravon Drivers", "Printing Start Delay", "60000");
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bQuitPending);
  DestroyDriverSemaphores();
  // The layer's job server has run (its lock file is there) and is gone.
  EXPECT_TRUE(kv_test::WaitFor(
      [&] { return std::filesystem::exists(m_database + ".lock") && !ProcessRunsWith(m_socket); }));
}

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

// In the real order of a detach the server object's event comes first and
// voids the device's registration, so the device's own event never arrives:
// the dialog, which shows the device as it was, goes all the same.
TEST_F(ServerEventTest, DeviceInformationClosesWhenThePollFindsTheDeviceGone) {
  m_window->SendMessage(WM_COMMAND, ID_DEVICE_INFO, 0);
  ASSERT_NE(g_pDeviceInfoDlg, nullptr);
  const HWND dialog = g_pDeviceInfoDlg->GetSafeHwnd();
  jobd::client::Connection tool = Tool();
  ASSERT_EQ(tool.DetachDevice(m_window->m_nDeviceId), 0u);
  ASSERT_TRUE(PollUntil(m_window, [this] { return m_window->m_bAttached == 0; }));
  EXPECT_EQ(g_pDeviceInfoDlg, nullptr);
  EXPECT_FALSE(::IsWindow(dialog));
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
