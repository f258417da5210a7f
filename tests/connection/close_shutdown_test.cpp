// The close of the status window against a real job server: the questions
// and the refusal, the wait for other applications with its box and button,
// the ordered shutdown and what it leaves behind on the server, the end of
// the session, a close during a login, and threads that never end.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/shutdown_state.h"
#include "chain_fixture.h"
#include "connection/server_events.h"
#include "jobs/device_data.h"
#include "jobs/job_monitors.h"
#include "wndaid/testing.h"

namespace {

using chain_test::ChainTest;
using chain_test::ServerEventTest;

constexpr const char* kCaption = "Kestravon Server";
constexpr const char* kConfirm =
    "This operation will shutdown Kestravon system.\nAre you sure you want to close Kestravon Server?";
constexpr const char* kConfirmApps =
    "An application is currently using the Kestravon system.\nAre you sure you want to close Kestravon Server?";
constexpr const char* kScanRunning = "Cannot shutdown the server.\nPlease cancel scan or wait until scan finishes.";
constexpr const char* kWaitApps = "Shutdown in process...\nWaiting for applications to disconnect...\n Please wait.";
constexpr const char* kDeviceName = "R200 desk";

jobd::client::ItemWrite Int32Write(const DataItem& item, std::uint32_t instance, std::int32_t value) {
  jobd::client::ItemWrite write;
  write.item = item.nItem;
  write.instance = instance;
  write.type = item.nType;
  write.size = item.nSize;
  write.bytes.resize(sizeof value);
  std::memcpy(write.bytes.data(), &value, sizeof value);
  return write;
}

// The server's shutdown state as another desktop writes it.
jobd::client::ItemWrite ShutdownStateWrite(std::int16_t state) {
  jobd::client::ItemWrite write;
  write.item = SD_SHUTDOWN_STATE;
  write.type = ITEM_INT16;
  write.size = sizeof state;
  write.bytes.resize(sizeof state);
  std::memcpy(write.bytes.data(), &state, sizeof state);
  return write;
}

// What the server says about one int item: nullopt when it has none.
std::optional<std::int32_t> ReadInt(jobd::client::Connection& tool, jobd::ObjectId object, std::uint32_t item,
                                    std::uint32_t instance, std::uint8_t type, std::uint16_t size) {
  const jobd::client::ItemRequest request{item, instance, type, size};
  std::vector<jobd::client::ItemResult> results;
  if (tool.ReadItems(object, {&request, 1}, &results) != 0 || results.size() != 1 || results[0].status != 0) {
    return std::nullopt;
  }
  std::int32_t value = 0;
  std::memcpy(&value, results[0].bytes.data(), std::min(results[0].bytes.size(), sizeof value));
  return type == ITEM_INT16 ? static_cast<std::int16_t>(value) : value;
}

class CloseTest : public ServerEventTest {
 public:
  void SetUp() override {
    ServerEventTest::SetUp();
    g_bShuttingDown = FALSE;
    m_tool.emplace(Tool());
    Answer(IDYES);
  }
  void TearDown() override {
    m_tool.reset();
    ServerEventTest::TearDown();
    g_bShuttingDown = FALSE;
  }

  // Every question gets `answer`; every box is logged.
  static void Answer(int answer) {
    fwtest::SetMessageBoxResponder([answer](const fwtest::MessageBoxInfo&) { return std::optional<int>(answer); });
  }

  std::optional<std::int16_t> ShutdownState() {
    const auto state = ReadInt(*m_tool, SERVER_OBJECT, SD_SHUTDOWN_STATE, 0, ITEM_INT16, 2);
    return state ? std::optional<std::int16_t>(static_cast<std::int16_t>(*state)) : std::nullopt;
  }
  void SetActivity(std::int32_t bits) {
    const auto write = Int32Write(DD_ACTIVITY, 0, bits);
    ASSERT_EQ(m_tool->WriteItems(m_window->m_nDeviceId, {&write, 1}), 0u);
  }
  // The close as the desktop's close box asks it, and the loop run until the
  // window is gone or `done`.
  bool CloseAndRunUntil(const std::function<bool()>& done) {
    fwtest::RequestClose(m_hwnd);
    return fwtest::RunUntil([&] { return !::IsWindow(m_hwnd) || done(); }, 10000);
  }
  bool Gone() const { return !::IsWindow(m_hwnd); }
  std::uint32_t Sessions() {
    jobd::client::ServerInfo info;
    EXPECT_EQ(m_tool->GetServerInfo(&info), 0u);
    return info.loggedInSessions;
  }
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : fwtest::MessageBoxLog()) texts.push_back(box.text);
    return texts;
  }

  std::optional<jobd::client::Connection> m_tool;
};

TEST_F(CloseTest, WithoutOtherApplicationsAsksThenShutsDownInOrder) {
  const jobd::ObjectId device = m_window->m_nDeviceId;
  const std::vector<jobd::client::ItemWrite> conditions{Int32Write(DD_PRINTER_CONDITION, 0, 5),
                                                        Int32Write(DD_CASSETTE_STATE, 2, CASSETTE_STATE_OPEN)};
  ASSERT_EQ(m_tool->WriteItems(device, conditions), 0u);
  m_window->SetWindowPos(nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const std::uint32_t sessionsBefore = Sessions();

  ASSERT_TRUE(CloseAndRunUntil([] { return false; }));
  ASSERT_TRUE(Gone());
  const auto boxes = fwtest::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kConfirm);
  EXPECT_EQ(boxes[0].caption, kCaption);
  EXPECT_EQ(boxes[0].type, MB_ICONWARNING | MB_YESNO);

  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_SHUTTING_DOWN);
  EXPECT_TRUE(g_bShuttingDown);
  // The status server's login ended, and the device driver's session that held the device.
  EXPECT_EQ(Sessions(), sessionsBefore - 2);
  for (const THREADHANDLE thread : {g_hKvsThread, g_hMfdThread}) EXPECT_EQ(thread, 0u);
  for (const SEMHANDLE semaphore :
       {g_semKvsStop, g_semKvsStopped, g_semKvsStarted, g_semMfdStop, g_semMfdStopped, g_semMfdStarted}) {
    EXPECT_EQ(semaphore, 0u);
  }
  EXPECT_TRUE(wndaidtest::OpenWaitBoxes().empty());
  EXPECT_EQ(g_pWaitText, nullptr);
  char left[16] = {};
  char top[16] = {};
  ReadProfileStr("Monitor Position", "Monitor RectLeft", left, sizeof left, "");
  ReadProfileStr("Monitor Position", "Monitor RectTop", top, sizeof top, "");
  EXPECT_STREQ(left, "300..");
  EXPECT_STREQ(top, "200..");

  // The device driver detached the device; attached again under its name it
  // comes back without the conditions it had.
  EXPECT_EQ(m_tool->CheckDevice(device), static_cast<std::uint32_t>(VRN_DEVICE_ABSENT));
  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  jobd::ObjectId again = 0;
  ASSERT_EQ(m_tool->AttachDevice(11, port, kDeviceName, &again), 0u);
  ASSERT_EQ(again, device);
  EXPECT_EQ(ReadInt(*m_tool, device, DD_PRINTER_CONDITION.nItem, 0, ITEM_INT32, 4), 0);
  EXPECT_EQ(ReadInt(*m_tool, device, DD_CASSETTE_STATE.nItem, 2, ITEM_INT32, 4), std::nullopt);
}

struct QuestionCase {
  const char* name;
  bool application;
  std::int32_t activity;
  const char* text;
  UINT type;
};

void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.name; }

class QuestionTest : public CloseTest, public ::testing::WithParamInterface<QuestionCase> {};

// Answered No (or refused), nothing is shut down, the state is back at 0 and
// the user may ask again.
TEST_P(QuestionTest, AsksTheRightQuestionAndNoKeepsEverythingRunning) {
  std::optional<jobd::client::Connection> application;
  if (GetParam().application) application.emplace(Tool(jobd::ClientKind::kApplication));
  SetActivity(GetParam().activity);
  Answer(IDNO);

  fwtest::RequestClose(m_hwnd);
  ASSERT_TRUE(fwtest::RunUntil([] { return !fwtest::MessageBoxLog().empty(); }, 5000));
  fwtest::Pump(20);
  ASSERT_FALSE(Gone());
  const auto boxes = fwtest::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, GetParam().text);
  EXPECT_EQ(boxes[0].caption, kCaption);
  EXPECT_EQ(boxes[0].type, GetParam().type);
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_RUNNING);
  EXPECT_FALSE(m_window->m_bMessageBoxUp);
  EXPECT_NE(g_hMfdThread, 0u);
  EXPECT_TRUE(wndaidtest::OpenWaitBoxes().empty());

  fwtest::RequestClose(m_hwnd);
  ASSERT_TRUE(fwtest::RunUntil([] { return fwtest::MessageBoxLog().size() == 2; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuestionTest,
    ::testing::Values(QuestionCase{"Alone", false, 0, kConfirm, MB_ICONWARNING | MB_YESNO},
                      QuestionCase{"AloneWhileScanning", false, ACT_DEVICE_SCAN, kConfirm, MB_ICONWARNING | MB_YESNO},
                      QuestionCase{"WithApplication", true, 0, kConfirmApps, MB_ICONWARNING | MB_YESNO},
                      QuestionCase{"ScanAtDevice", true, ACT_DEVICE_SCAN, kScanRunning, MB_ICONWARNING | MB_OK},
                      QuestionCase{"ScanFromComputer", true, ACT_HOST_SCAN, kScanRunning, MB_ICONWARNING | MB_OK}),
    [](const ::testing::TestParamInfo<QuestionCase>& param) { return std::string(param.param.name); });

// With an application connected the shutdown waits in a box with a button:
// it runs at the first server event after the application left, or at once
// when the button is pressed.
class WaitingTest : public CloseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WaitingTest, ShutdownWaitsForTheApplicationOrTheButton) {
  const bool pressButton = GetParam();
  std::optional<jobd::client::Connection> application(Tool(jobd::ClientKind::kApplication));
  fwtest::RequestClose(m_hwnd);
  ASSERT_TRUE(fwtest::RunUntil([] { return !wndaidtest::OpenWaitBoxes().empty(); }, 5000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConfirmApps});
  const auto box = wndaidtest::OpenWaitBoxes().at(0);
  EXPECT_EQ(box.text, kWaitApps);
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.buttonText, "Shutdown immediately");
  EXPECT_TRUE(box.buttonEnabled);
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_CONFIRMED);
  EXPECT_TRUE(m_window->m_bAppsConnected);
  EXPECT_TRUE(fwtest::TrayIcons().empty());

  // Server events while the application stays change nothing; a second close
  // is ignored.
  m_window->OnTimer(IDT_POLL);
  fwtest::RequestClose(m_hwnd);
  fwtest::Pump(50);
  ASSERT_FALSE(Gone());
  EXPECT_EQ(wndaidtest::OpenWaitBoxes().size(), 1u);
  EXPECT_EQ(fwtest::MessageBoxLog().size(), 1u);

  if (pressButton) {
    ASSERT_TRUE(wndaidtest::PressWaitBoxButton(box.handle));
  } else {
    application->Logout();
    application->Close();
  }
  ASSERT_TRUE(PollUntil(m_window, [] { return false; }));
  EXPECT_TRUE(Gone());
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_SHUTTING_DOWN);
  EXPECT_TRUE(wndaidtest::OpenWaitBoxes().empty());
  EXPECT_EQ(g_hMfdThread, 0u);
  EXPECT_EQ(g_hKvsThread, 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "ButtonPressed" : "ApplicationLeft");
                         });

// The end of the session asks nothing; a shutdown that would wait for an
// application runs at once, since the session cannot wait.
class EndOfSessionTest : public CloseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EndOfSessionTest, ShutsDownWithoutAsking) {
  std::optional<jobd::client::Connection> application;
  if (GetParam()) application.emplace(Tool(jobd::ClientKind::kApplication));
  m_window->SendMessage(WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(Gone());
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_SHUTTING_DOWN);
  EXPECT_EQ(g_hMfdThread, 0u);
  EXPECT_TRUE(wndaidtest::OpenWaitBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Applications, EndOfSessionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "ApplicationConnected" : "Alone");
                         });

// A close or the end of the session during a login is deferred; the close
// comes back at the next tick after the login and then runs to the end.
TEST_F(CloseTest, CloseDuringALoginLeadsToTheShutdownAfterIt) {
  m_window->m_bLoginBusy = TRUE;
  m_window->SendMessage(WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(m_window->m_bQuitPending);
  m_window->m_bQuitPending = FALSE;

  m_window->RequestClose();
  EXPECT_TRUE(m_window->m_bQuitPending);
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_RUNNING);
  EXPECT_TRUE(fwtest::TrayIcons().empty());

  m_window->m_bLoginBusy = FALSE;
  m_window->OnTimer(IDT_ANIMATION);
  ASSERT_TRUE(fwtest::RunUntil([this] { return Gone(); }, 5000));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kConfirm});
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_SHUTTING_DOWN);
}

// Another close under way on the server (state 1, 2 or 3) makes this one do
// nothing at all.
TEST_F(CloseTest, CloseWhileAnotherIsUnderWayIsIgnored) {
  for (const std::int16_t state : {SHUTDOWN_STATE_CONFIRMING, SHUTDOWN_STATE_CONFIRMED}) {
    std::int16_t value = state;
    ASSERT_EQ(VrnSetServerData(SD_SHUTDOWN_STATE, 0, ITEM_INT16, sizeof value, &value), 0u);
    m_window->RequestClose();
    EXPECT_FALSE(Gone());
    EXPECT_TRUE(fwtest::MessageBoxLog().empty());
    EXPECT_EQ(ShutdownState(), state);
  }
}

// ---- An office: desktops of other machines on the same job server ----

// The shutdown state belongs to the server machine: a new run of its status
// server starts at 0 whatever an earlier run left, even while a client
// machine's status server keeps the job server busy (no reset at login
// then), so that its close asks again.
TEST_F(ChainTest, ServerMachineStartsItsRunAtZeroAndAsksAgain) {
  ASSERT_NE(StartDaemon("", "", true), 0);
  jobd::client::Connection clientDesktop = Tool(jobd::ClientKind::kStatusServer);
  const auto write = ShutdownStateWrite(SHUTDOWN_STATE_SHUTTING_DOWN);
  ASSERT_EQ(clientDesktop.WriteItems(SERVER_OBJECT, {&write, 1}), 0u);
  ServerMachine();
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  EXPECT_EQ(ReadInt(clientDesktop, SERVER_OBJECT, SD_SHUTDOWN_STATE, 0, ITEM_INT16, 2), SHUTDOWN_STATE_RUNNING);

  fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDNO); });
  window->RequestClose();
  ASSERT_EQ(fwtest::MessageBoxLog().size(), 1u);
  EXPECT_EQ(fwtest::MessageBoxLog()[0].text, kConfirm);
}

// A client machine's close, alone or waiting for an application, ends its
// own session only: the server machine's shutdown state, device and
// conditions stay as they were for the other desktops.
class ClientCloseTest : public ChainTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClientCloseTest, LeavesTheSharedStateAndDeviceAlone) {
  ASSERT_NE(StartDaemon("", "", true), 0);
  jobd::client::Connection serverDesktop = Tool(jobd::ClientKind::kStatusServer);
  const auto running = ShutdownStateWrite(SHUTDOWN_STATE_RUNNING);
  ASSERT_EQ(serverDesktop.WriteItems(SERVER_OBJECT, {&running, 1}), 0u);
  const std::array<std::uint8_t, 16> port{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
  jobd::ObjectId device = 0;
  ASSERT_EQ(serverDesktop.AttachDevice(11, port, kDeviceName, &device), 0u);
  const std::vector<jobd::client::ItemWrite> conditions{Int32Write(DD_PRINTER_CONDITION, 0, 5),
                                                        Int32Write(DD_CASSETTE_STATE, 2, CASSETTE_STATE_OPEN)};
  ASSERT_EQ(serverDesktop.WriteItems(device, conditions), 0u);
  std::optional<jobd::client::Connection> application;
  if (GetParam()) application.emplace(Tool(jobd::ClientKind::kApplication));
  ClientMachine("printhost");
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  ASSERT_TRUE(PollUntil(window, [window] { return window->m_bAttached != 0; }));
  ASSERT_EQ(window->m_nDeviceId, device);

  fwtest::RequestClose(m_hwnd);
  if (application) {
    ASSERT_TRUE(fwtest::RunUntil([] { return !wndaidtest::OpenWaitBoxes().empty(); }, 5000));
    EXPECT_EQ(ReadInt(serverDesktop, SERVER_OBJECT, SD_SHUTDOWN_STATE, 0, ITEM_INT16, 2), SHUTDOWN_STATE_RUNNING);
    application->Logout();
    application->Close();
  }
  ASSERT_TRUE(PollUntil(window, [] { return false; }));
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  EXPECT_EQ(ReadInt(serverDesktop, SERVER_OBJECT, SD_SHUTDOWN_STATE, 0, ITEM_INT16, 2), SHUTDOWN_STATE_RUNNING);
  EXPECT_EQ(serverDesktop.CheckDevice(device), 0u);
  EXPECT_EQ(ReadInt(serverDesktop, device, DD_PRINTER_CONDITION.nItem, 0, ITEM_INT32, 4), 5);
  EXPECT_EQ(ReadInt(serverDesktop, device, DD_CASSETTE_STATE.nItem, 2, ITEM_INT32, 4), CASSETTE_STATE_OPEN);
  jobd::client::ServerInfo info;
  ASSERT_EQ(serverDesktop.GetServerInfo(&info), 0u);
  EXPECT_EQ(info.loggedInSessions, 1u);  // the server machine's own
  g_bShuttingDown = FALSE;
}

INSTANTIATE_TEST_SUITE_P(Applications, ClientCloseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "WaitsForTheApplication" : "Alone");
                         });

// A close another desktop confirmed (its state 2 on the server) is not this
// program's: the server event that finds the applications gone runs nothing.
TEST_F(CloseTest, AnotherDesktopsCloseRunsNoShutdownHere) {
  std::optional<jobd::client::Connection> application(Tool(jobd::ClientKind::kApplication));
  jobd::client::Connection otherDesktop = Tool(jobd::ClientKind::kStatusServer);
  const auto confirmed = ShutdownStateWrite(SHUTDOWN_STATE_CONFIRMED);
  ASSERT_EQ(otherDesktop.WriteItems(SERVER_OBJECT, {&confirmed, 1}), 0u);
  m_window->OnServerEvent(0, 0);
  application->Logout();
  application->Close();
  m_window->OnServerEvent(0, 0);
  fwtest::Pump(20);
  EXPECT_FALSE(Gone());
  EXPECT_NE(g_hMfdThread, 0u);
}

// The job server restarts while a confirmed close waits: its new run reset
// the state, the server machine writes 2 again once it answers, and the
// shutdown still ends by itself when the application leaves. Meanwhile no
// desktop notification comes, not even the one of the job server away.
TEST_F(CloseTest, WaitingCloseOutlivesARestartOfTheJobServer) {
  std::optional<jobd::client::Connection> application(Tool(jobd::ClientKind::kApplication));
  fwtest::RequestClose(m_hwnd);
  ASSERT_TRUE(fwtest::RunUntil([] { return !wndaidtest::OpenWaitBoxes().empty(); }, 5000));
  application.reset();
  m_tool.reset();

  StopDaemon(m_daemons.at(0));
  ASSERT_TRUE(PollUntil(m_window, [this] { return m_window->m_bServerAway != 0; }));
  for (int tick = 0; tick < 3; ++tick) m_window->OnTimer(IDT_ANIMATION);
  EXPECT_EQ(m_window->m_nNoticesStanding, 0u);

  ASSERT_NE(StartDaemon("", "", true), 0);
  application.emplace(Tool(jobd::ClientKind::kApplication));
  m_tool.emplace(Tool());
  ASSERT_TRUE(PollUntil(m_window, [this] { return m_window->m_bServerAway == 0; }));
  ASSERT_FALSE(Gone());
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_CONFIRMED);
  EXPECT_EQ(wndaidtest::OpenWaitBoxes().size(), 1u);

  application->Logout();
  application->Close();
  ASSERT_TRUE(PollUntil(m_window, [] { return false; }));
  EXPECT_TRUE(Gone());
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_SHUTTING_DOWN);
}

// A start that fails after the login (here the device driver) leaves a
// close pending, with no server events registered. Confirmed while another
// application is connected, the shutdown waits in the box with the button,
// and ends by itself once the application has left, through the real timers.
TEST_F(ChainTest, FailedStartWaitsForTheApplicationThenShutsDownByItself) {
  ServerMachine();
  Profile("Kestravon Drivers", "Device Start Fails", "1");
  ASSERT_NE(StartDaemon("", "", true), 0);
  std::optional<jobd::client::Connection> application(Tool(jobd::ClientKind::kApplication));
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  ASSERT_TRUE(window->m_bQuitPending);
  fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDYES); });
  ASSERT_TRUE(fwtest::RunUntil([] { return !wndaidtest::OpenWaitBoxes().empty(); }, 10000));
  EXPECT_EQ(wndaidtest::OpenWaitBoxes().at(0).text, kWaitApps);

  application->Logout();
  application->Close();
  EXPECT_TRUE(fwtest::RunUntil([this] { return !::IsWindow(m_hwnd); }, 10000));
  EXPECT_TRUE(wndaidtest::OpenWaitBoxes().empty());
  EXPECT_EQ(g_hKvsThread, 0u);
  g_bShuttingDown = FALSE;
}

// The end of the session while the hardware notice is open runs the whole
// shutdown inside the notice's loop; the refresh that showed the notice must
// not touch the window afterwards.
TEST_F(CloseTest, EndOfSessionDuringTheHardwareNoticeShutsDownInOrder) {
  bool ended = false;
  fwtest::SetMessageBoxResponder([this, &ended](const fwtest::MessageBoxInfo& box) -> std::optional<int> {
    if (box.caption != "Kestravon Initialization") return IDOK;
    if (!ended) {
      ended = true;
      if (CWnd* window = CWnd::FromHandle(m_hwnd)) window->SendMessage(WM_ENDSESSION, TRUE, 0);
    }
    return IDOK;
  });
  ASSERT_EQ(m_tool->DetachDevice(m_window->m_nDeviceId), 0u);
  ASSERT_TRUE(PollUntil(m_window, [] { return false; }));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(Gone());
  EXPECT_EQ(ShutdownState(), SHUTDOWN_STATE_SHUTTING_DOWN);
  EXPECT_EQ(g_hMfdThread, 0u);
  EXPECT_EQ(g_hKvsThread, 0u);
  EXPECT_TRUE(wndaidtest::OpenWaitBoxes().empty());
}

// Driver layers that do not stop within their limits hold the shutdown up
// for 30 s each on the scaled clock, and it still ends.
TEST_F(ChainTest, ShutdownEndsWhenDriverThreadsNeverStop) {
  ServerMachine();
  Profile("Kestravon Drivers", "Device Stop Delay", "35000");
  Profile("Kestravon Drivers", "Printing Stop Delay", "35000");
  ASSERT_NE(StartDaemon("", "", true), 0);
  CMonitorWnd* window = Start();
  ASSERT_TRUE(window->m_bLoggedIn);
  fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDYES); });
  window->RequestClose();
  EXPECT_FALSE(::IsWindow(m_hwnd));
  EXPECT_EQ(g_hMfdThread, 0u);
  EXPECT_EQ(g_hKvsThread, 0u);
  g_bShuttingDown = FALSE;
  // The late layers finish on their own a little later; nothing of the next
  // test may meet them.
  fwtest::Pump(1000);
}

}  // namespace
