// The application shell's start: single instance and the 'I' rule, the
// window's placement, the companion program paths, and the start-up chain's
// failure rule (one message 50, then the close at the next timer tick).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/monitor_app.h"
#include "app/monitor_wnd.h"
#include "corsyn/clock.h"
#include "framework/testing.h"
#include "res/resources.h"
#include "status/status_record.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

// A fresh profile and desktop per test; message boxes answered with OK.
class StartupTest : public ::testing::Test {
 protected:
  // The profile, the command line and g_bInitializing outlive a single test, so each is set again
  // here before a window is made. A test that needs another profile, responder or command line
  // changes it after this and before Construct or InitInstance.
  void SetUp() override {
    m_dir = kv_test::TestFolder("kv-app");
    // Clears what an aborted run may have left, since TearDown did not get to remove it.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "run");
    // The runtime directory has to belong to its owner alone. fs::permissions replaces the whole
    // mode by default, so rights that the umask left to group and others are dropped.
    fs::permissions(m_dir / "run", fs::perms::owner_all);
    ::setenv("KESTRAVON_PROFILE", (m_dir / "kestravon.ini").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    fwtest::EnsurePlatform();
    fwtest::Reset();
    RegisterResources(KestravonResources());
    // Every rectangle expected by PlacementTest is worked out from this fixed screen and its
    // 740-pixel-high work area.
    fwtest::SetScreenOverride(CSize(1024, 768), CRect(0, 0, 1024, 740));
    fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDOK); });
    theApp.m_lpCmdLine = "";
    g_bInitializing = TRUE;
  }
  void TearDown() override {
    // The window deletes itself once destroyed, so it is found again by handle.
    if (CWnd* window = CWnd::FromHandle(m_hwnd)) window->DestroyWindow();
    fwtest::Pump(20);
    fwtest::Reset();
    fs::remove_all(m_dir);
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next call. Call it before Construct: the constructor places the window and composes the paths
  // from the profile.
  void WriteProfile(const std::string& text) { std::ofstream(m_dir / "kestravon.ini") << text; }
  // Keeps the handle as well as returning the pointer, because the pointer dangles once the window
  // has deleted itself, while the handle can still be tested.
  CMonitorWnd* Construct() {
    auto* window = new CMonitorWnd();
    m_hwnd = window->GetSafeHwnd();
    return window;
  }

  fs::path m_dir;
  HWND m_hwnd = 0;
  // The driver layers' 30-second limits pass in 30 ms.
  corsyn::ScopedTimeScale m_fastClock{0.001};
};

struct PlacementCase {
  const char* name;
  const char* profile;
  CRect expected;
};

// The window is 280 x 50. Without both keys it sits in the work area's lower right corner: 1024 -
// 280 = 744 and 740 - 50 = 690. A remembered left of 884 puts the middle at 884 + 140 = 1024 and
// is kept; 885 gives 1025 and falls back to 100. Left and top are corrected separately, so a bad
// top of -5 or 744 becomes 100 while the left stays 300. A value without digits counts as 0.
class PlacementTest : public StartupTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, WindowRectangleFollowsTheRules) {
  WriteProfile(GetParam().profile);
  CMonitorWnd* window = Construct();
  CRect rect;
  window->GetWindowRect(&rect);
  EXPECT_EQ(rect, GetParam().expected);
}

// Screen 1024 x 768, work area 1024 x 740.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(
        PlacementCase{"FirstRun", "", CRect(744, 690, 1024, 740)},
        PlacementCase{"Remembered", "[Monitor Position]\nMonitor RectLeft=300..\nMonitor RectTop=200..\n",
                      CRect(300, 200, 580, 250)},
        PlacementCase{"LeftBeyondScreen", "[Monitor Position]\nMonitor RectLeft=2000..\nMonitor RectTop=200..\n",
                      CRect(100, 200, 380, 250)},
        PlacementCase{"MiddleOnTheEdge", "[Monitor Position]\nMonitor RectLeft=884..\nMonitor RectTop=200..\n",
                      CRect(884, 200, 1164, 250)},
        PlacementCase{"MiddlePastTheEdge", "[Monitor Position]\nMonitor RectLeft=885..\nMonitor RectTop=200..\n",
                      CRect(100, 200, 380, 250)},
        PlacementCase{"NegativeTop", "[Monitor Position]\nMonitor RectLeft=300..\nMonitor RectTop=-5..\n",
                      CRect(300, 100, 580, 150)},
        PlacementCase{"TopPastTheEdge", "[Monitor Position]\nMonitor RectLeft=300..\nMonitor RectTop=744..\n",
                      CRect(300, 100, 580, 150)},
        PlacementCase{"OnlyOneKey", "[Monitor Position]\nMonitor RectLeft=300..\n", CRect(744, 690, 1024, 740)},
        PlacementCase{"NoDigits", "[Monitor Position]\nMonitor RectLeft=abc\nMonitor RectTop=200\n",
                      CRect(0, 200, 280, 250)}),
    [](const ::testing::TestParamInfo<PlacementCase>& param) { return std::string(param.param.name); });

TEST_F(StartupTest, WindowIsAHiddenToolWindowWithADialogFrame) {
  CMonitorWnd* window = Construct();
  EXPECT_FALSE(window->IsWindowVisible());
  // The mask also holds bits that must be clear: a caption or a sizing frame would make the
  // comparison fail. The extended style below is checked the same way against a client edge.
  EXPECT_EQ(window->GetStyle() & (WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME), WS_POPUP | WS_SYSMENU);
  EXPECT_EQ(window->GetExStyle() & (WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE),
            WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME);
  EXPECT_TRUE(window->IsTopMost());
  CRect client;
  window->GetClientRect(&client);
  // The 280 x 50 window loses a 3-pixel frame on each side: 280 - 6 = 274 and 50 - 6 = 44.
  EXPECT_EQ(client, CRect(0, 0, 274, 44));
  EXPECT_STREQ(window->GetWindowText(), "Orvel Kestravon Server");
  EXPECT_STREQ(g_strStatusLine1, "Initializing...");
}

struct PathCase {
  const char* name;
  std::string profile;
  std::string orlanPath;
  std::string faxManagerPath;
};

class ProgramPathTest : public StartupTest, public ::testing::WithParamInterface<PathCase> {};

// A path that does not fit its field is left empty, not cut short. Forty characters of root plus
// the 7 of "\telvox" and the null take 48 bytes and fit; 41 take 49 and give an empty fax path,
// while the Orlan path still fits. A root that ends in a backslash keeps it, so the separator is
// doubled.
TEST_P(ProgramPathTest, CommandLinesAreComposedWithinTheirFields) {
  WriteProfile(GetParam().profile);
  CMonitorWnd* window = Construct();
  EXPECT_EQ(std::string(window->m_szOrlanPath), GetParam().orlanPath);
  EXPECT_EQ(std::string(window->m_szFaxManagerPath), GetParam().faxManagerPath);
  // A length below the field's size shows that the terminating null lies inside the field, which
  // matters for the 1000-character titles.
  EXPECT_LT(std::string(window->m_szOrlanWindow).size(), sizeof window->m_szOrlanWindow);
  EXPECT_LT(std::string(window->m_szFaxManagerWindow).size(), sizeof window->m_szFaxManagerWindow);
}

const std::string kRoot40(40, 'r');
const std::string kRoot41(41, 'r');
const std::string kLong(1000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramPathTest,
    ::testing::Values(
        PathCase{"Defaults", "", "\\kestr\\orlan98", "\\kestr\\telvox"},
        PathCase{"RootEndingInBackslash", "[Common]\nRoot Directory=C:\\kestr\\\n", "C:\\kestr\\\\orlan98",
                 "C:\\kestr\\\\telvox"},
        PathCase{"FaxPathJustFits", "[Common]\nRoot Directory=" + kRoot40 + "\n", kRoot40 + "\\orlan98",
                 kRoot40 + "\\telvox"},
        PathCase{"FaxPathTooLong", "[Common]\nRoot Directory=" + kRoot41 + "\n", kRoot41 + "\\orlan98", ""},
        PathCase{"RootFillsItsField", "[Common]\nRoot Directory=" + kLong + "\n", "", ""},
        PathCase{"LongTitles", "[setup]\nOrlanWindow=" + kLong + "\nFaxManagerWindow=" + kLong + "\n",
                 "\\kestr\\orlan98", "\\kestr\\telvox"}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

// An overlong font name must still give usable fonts, and control bytes, an unclosed section and a
// line without a key must not keep the defaults from being used.
TEST_F(StartupTest, LongFontNameAndBrokenProfileGiveDefaults) {
  WriteProfile("[Fonts]\nMonitor FontName=" + std::string(300, 'f') + "\n\x01\x02 not an ini [[[ line\n=\n");
  CMonitorWnd* window = Construct();
  EXPECT_TRUE(window->m_fontStatus.IsCreated());
  EXPECT_TRUE(window->m_fontCaption.IsCreated());
  EXPECT_STREQ(window->m_szOrlanPath, "\\kestr\\orlan98");
}

// Until the service connection exists every start fails at its first step;
// either first step (printing system on a server machine, server resolution
// elsewhere) must lead to exactly one message 50 and the close at the next tick.
class ChainFailureTest : public StartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChainFailureTest, AFailedStepShowsMessage50OnceThenCloses) {
  WriteProfile("[Kestravon Network Services]\nServer Installed=" + std::to_string(GetParam()) + "\n");
  // Answer only after both timers ticked inside the box's loop: no close may
  // be posted while the box is up.
  int polls = 0;
  // Returning nullopt leaves the box up and has the responder asked again, so the box stays for
  // 130 polls and is answered on the 131st. It must be set before Construct, as the box appears
  // inside the constructor.
  fwtest::SetMessageBoxResponder([&polls](const fwtest::MessageBoxInfo&) -> std::optional<int> {
    return ++polls > 130 ? std::optional<int>(IDOK) : std::nullopt;
  });
  CMonitorWnd* window = Construct();
  const HWND hwnd = window->GetSafeHwnd();

  const auto boxes = fwtest::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Failed to start Kestravon Server. Please restart the computer and try again.");
  EXPECT_EQ(boxes[0].caption, "Kestravon Server");
  EXPECT_EQ(boxes[0].type, MB_OK);
  EXPECT_EQ(boxes[0].owner, hwnd);
  // Fatal on purpose: a window closed behind the box would have deleted itself, and the lines
  // below read its members.
  ASSERT_TRUE(::IsWindow(hwnd));
  EXPECT_TRUE(window->m_bQuitPending);
  EXPECT_FALSE(window->m_bMessageBoxUp);
  EXPECT_EQ(window->m_bServerInstalled, GetParam());
  EXPECT_TRUE(g_bInitializing);
  EXPECT_TRUE(fwtest::TrayIcons().empty());

  // The next tick of either timer posts the close request, which ends the window.
  EXPECT_TRUE(fwtest::RunUntil([hwnd] { return !::IsWindow(hwnd); }, 3000));
  // The log still holds the first box, so a count of one shows that this close asks no question.
  EXPECT_EQ(fwtest::MessageBoxLog().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ServerInstalled, ChainFailureTest, ::testing::Values(0, 1));

// A stand-in for a running copy: counts WM_ACTIVATE_MONITOR.
class RunningCopy : public CFrameWnd {
 public:
  explicit RunningCopy(const char* title) { Create(nullptr, title, WS_POPUP, CRect(0, 0, 10, 10)); }
  // CFrameWnd deletes itself here by default. This object lives on the test's stack, so the
  // override has to do nothing.
  void PostNcDestroy() override {}
  LRESULT OnActivate(WPARAM, LPARAM) {
    ++m_activations;
    return 1;
  }
  DECLARE_MESSAGE_MAP()
  int m_activations = 0;
};

const MessageMap& RunningCopy::ClassMessageMap() {
  // Messages other than WM_ACTIVATE_MONITOR go on to the CFrameWnd map given as the parent.
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {MessageMapOf<RunningCopy>::OnMessage(WM_ACTIVATE_MONITOR, &RunningCopy::OnActivate)});
  return map;
}

// The title has the case of every letter swapped, so only a comparison that ignores case finds it.
// The second start must then give up without making a window or showing a box.
TEST_F(StartupTest, SecondStartPostsOnceToTheRunningCopyInAnyLetterCase) {
  RunningCopy running("oRVEL kESTRAVON sERVER");
  EXPECT_FALSE(theApp.InitInstance());
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  // The activation is posted, not sent, so it is counted only once the message loop has run.
  fwtest::Pump(100);
  EXPECT_EQ(running.m_activations, 1);
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  // m_hwnd was not set, so TearDown would not find this window; it has to go before the object
  // leaves the stack.
  running.DestroyWindow();
}

struct CommandLineCase {
  const char* commandLine;
  bool visible;
};

class CommandLineTest : public StartupTest, public ::testing::WithParamInterface<CommandLineCase> {};

// The first character alone decides: "Ixyz" hides the window, while "i" and "x I" do not.
// SW_SHOWNORMAL asks for a visible window, so nothing else can hide it.
TEST_P(CommandLineTest, OnlyACapitalIStartsHidden) {
  theApp.m_lpCmdLine = GetParam().commandLine;
  theApp.m_nCmdShow = SW_SHOWNORMAL;
  ASSERT_TRUE(theApp.InitInstance());
  // InitInstance made this window without Construct, so its handle is stored here for TearDown to
  // destroy it.
  m_hwnd = theApp.m_pMainWnd->GetSafeHwnd();
  EXPECT_EQ(static_cast<bool>(theApp.m_pMainWnd->IsWindowVisible()), GetParam().visible);
  // theApp lives on after the test, and TearDown is about to destroy the window this points to.
  theApp.m_pMainWnd = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest,
                         ::testing::Values(CommandLineCase{"", true}, CommandLineCase{"I", false},
                                           CommandLineCase{"Ixyz", false}, CommandLineCase{"i", true},
                                           CommandLineCase{"x I", true}));

}  // namespace
