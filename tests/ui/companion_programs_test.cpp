// The companion programs: a click on a notice icon brings a running
// program's window (found by its title) to the front or starts the program
// from its command line; a failed start is reported with the program's name;
// only a desktop manager that was found gets the new-fax message. The M
// button goes to the desktop manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/testing.h"
#include "tests/ui/monitor_fixture.h"

namespace {

// A companion program's window: counts the new-fax message.
class CompanionWindow : public CFrameWnd {
 public:
  explicit CompanionWindow(const char* title) { Create(nullptr, title, WS_POPUP, CRect(0, 0, 40, 40)); }
  void PostNcDestroy() override {}
  LRESULT OnNewFax(WPARAM, LPARAM) {
    ++m_nNewFax;
    return 1;
  }
  DECLARE_MESSAGE_MAP()
  int m_nNewFax = 0;
};

const MessageMap& CompanionWindow::ClassMessageMap() {
  using M = MessageMapOf<CompanionWindow>;
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {M::OnMessage(WM_MANAGER_NEWFAX, &CompanionWindow::OnNewFax)});
  return map;
}

constexpr HWND kEarlierManager = 4242;

class CompanionTest : public uitest::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    std::snprintf(Window()->m_szOrlanWindow, sizeof Window()->m_szOrlanWindow, "Orlan Desktop");
    std::snprintf(Window()->m_szFaxManagerWindow, sizeof Window()->m_szFaxManagerWindow, "Send Fax Manager");
    fwtest::SetProgramStarter([this](const fwtest::ProgramStart& start) {
      m_starts.push_back(start.commandLine);
      EXPECT_EQ(start.showCmd, SW_SHOWNORMAL);
      return m_startResult;
    });
  }
  void TearDown() override {
    m_companion.reset();
    MonitorTest::TearDown();
  }

  std::unique_ptr<CompanionWindow> m_companion;
  std::vector<std::string> m_starts;
  UINT m_startResult = 33;
};

struct CompanionCase {
  const char* name;
  UINT icon;               // the notice icon clicked
  const char* running;     // title of the companion window present, or null
  UINT startResult;
  const char* started;     // command line started, or null
  const char* message;     // the message shown, or null
  int newFaxMessages;
  bool managerFound;       // m_hOrlanWnd names the companion window
};

class CompanionClickTest : public CompanionTest, public ::testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionClickTest, BringsUpOrStarts) {
  const CompanionCase& c = GetParam();
  CMonitorWnd* w = Window();
  if (c.running) m_companion = std::make_unique<CompanionWindow>(c.running);
  m_startResult = c.startResult;
  w->m_hOrlanWnd = kEarlierManager;
  w->AddTrayIcon(w, c.icon, c.icon == ID_TRAYICON_INBOX ? WM_INBOX_ICON_NOTIFY : WM_FAILED_ICON_NOTIFY, 0, "");

  ASSERT_TRUE(fwtest::ClickTrayIcon(m_monitor.hwnd(), c.icon, WM_RBUTTONDOWN));
  fwtest::Pump(30);
  EXPECT_TRUE(m_starts.empty()) << "a right click does nothing";
  ASSERT_TRUE(fwtest::ClickTrayIcon(m_monitor.hwnd(), c.icon, WM_LBUTTONDOWN));
  fwtest::Pump(50);

  EXPECT_EQ(m_starts, c.started ? std::vector<std::string>{c.started} : std::vector<std::string>{});
  const auto boxes = fwtest::MessageBoxLog();
  if (c.message) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].caption, "Kestravon Server");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(boxes[0].owner, m_monitor.hwnd());
  } else {
    EXPECT_TRUE(boxes.empty());
  }
  if (m_companion) {
    EXPECT_TRUE(m_companion->IsWindowVisible());
    EXPECT_EQ(m_companion->m_nNewFax, c.newFaxMessages);
  }
  if (c.icon == ID_TRAYICON_FAILED) {
    EXPECT_EQ(w->m_hOrlanWnd, kEarlierManager);
  } else {
    EXPECT_EQ(w->m_hOrlanWnd, c.managerFound ? m_companion->GetSafeHwnd() : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionClickTest,
    ::testing::Values(
        CompanionCase{"InboxManagerRunning", ID_TRAYICON_INBOX, "ORLAN desktop", 33, nullptr, nullptr, 1, true},
        CompanionCase{"InboxManagerStarted", ID_TRAYICON_INBOX, nullptr, 33, "\\kestr\\orlan98", nullptr, 0, false},
        CompanionCase{"InboxManagerCannotStart", ID_TRAYICON_INBOX, nullptr, 2, "\\kestr\\orlan98",
                      "Failed to start Orlan. Possible causes include orlan98 file not found and memory full. "
                      "Please check and try again.",
                      0, false},
        CompanionCase{"FaxManagerRunning", ID_TRAYICON_FAILED, "Send Fax Manager", 33, nullptr, nullptr, 0, false},
        CompanionCase{"FaxManagerStarted", ID_TRAYICON_FAILED, nullptr, 32, "\\kestr\\telvox", nullptr, 0, false},
        CompanionCase{"FaxManagerCannotStart", ID_TRAYICON_FAILED, nullptr, 31, "\\kestr\\telvox",
                      "Failed to start Fax Manager. Possible causes include telvox file not found and memory "
                      "full. Please check and try again.",
                      0, false}),
    [](const ::testing::TestParamInfo<CompanionCase>& param) { return std::string(param.param.name); });

// The caption's M button is the Go To Manager command.
TEST_F(CompanionTest, ManagerButtonGoesToTheManager) {
  CMonitorWnd* w = Window();
  w->ShowWindow(SW_SHOWNORMAL);
  fwtest::Pump(30);
  CRect frame;
  CRect client;
  w->GetWindowRect(&frame);
  w->GetClientRect(&client);
  const int border = (frame.Width() - client.Width()) / 2;
  const CPoint onButton(border + 238, border + 7);
  ASSERT_TRUE(fwtest::SendMouse(m_monitor.hwnd(), WM_LBUTTONDOWN, onButton));
  ASSERT_TRUE(fwtest::SendMouse(m_monitor.hwnd(), WM_LBUTTONUP, onButton));
  fwtest::Pump(30);
  EXPECT_EQ(m_starts, std::vector<std::string>{"\\kestr\\orlan98"});
  EXPECT_EQ(w->m_hOrlanWnd, 0u);
}

}  // namespace
