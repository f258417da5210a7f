// The status window's behaviour: the drag by the top strip, the right-button
// menu (also from Shift+F10 and the Menu key) and the tray menu with their items, Always On Top, hiding into the
// tray and coming back, a second copy's activation request, the system
// commands of the platform's own menu, the size limit, the help, and the
// position remembered at close (also by Alt+F4).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/testing.h"
#include "jobs/job_monitors.h"
#include "services/corsyn.h"
#include "tests/ui/monitor_fixture.h"
#include "ui/window_state.h"

namespace {

using MenuItems = std::vector<std::pair<UINT, std::string>>;  // separator: {0, ""}

// The top strip covers rows 0 to 12, so row 30 lies well below it. A press here reaches the window
// as a client-area message, where one on the strip would arrive as a caption press.
constexpr CPoint kClientPoint(100, 30);  // window coordinates, below the strip
// The corner ShowAt gives the window in most tests. Menu positions and edges are computed from
// these two, but CloseTest expects the literal texts "300.." and "200..", so a change here must be
// made there too.
constexpr int kLeft = 300;
constexpr int kTop = 200;

using Position = std::pair<int, int>;
using Edges = std::vector<int>;

// Rectangles are turned into standard pairs and vectors so that EXPECT_EQ compares them by value
// and prints each number on a mismatch.
Position PositionOf(const CRect& rect) { return {rect.left, rect.top}; }
Edges EdgesOf(const CRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
CPoint Offset(CPoint point, int dx, int dy) { return {point.x + dx, point.y + dy}; }

// Keeps the menu's order and its separators, so a comparison with an expected list also fails on a
// moved item. Enabled and checked states are dropped here; the tests ask Item for them.
MenuItems Items(const fwtest::ShownMenu& menu) {
  MenuItems items;
  for (const fwtest::ShownMenuItem& item : menu.items) items.emplace_back(item.id, item.text);
  return items;
}

// Separators are skipped, so id 0 finds nothing. An id that is not in the menu gives an empty
// optional, which RightReleaseWithoutAPressInTheClientAreaOpensNothing uses as its "not there"
// answer.
std::optional<fwtest::ShownMenuItem> Item(const fwtest::ShownMenu& menu, UINT id) {
  for (const fwtest::ShownMenuItem& item : menu.items) {
    if (!item.separator && item.id == id) return item;
  }
  return std::nullopt;
}

// The whole expected menu, 7 entries with its separator, or 8 when the connect item comes in as
// the third. The tests ask for that item when the server mode is not 0.
MenuItems MainMenuItems(bool withConnect) {
  MenuItems items{{ID_GOTO_MANAGER, "&Go To Manager"}, {ID_ALWAYS_ON_TOP, "Always On &Top"}};
  if (withConnect) items.emplace_back(ID_CONNECT_DEVICE, "Connect To &Device...");
  items.insert(items.end(), {{ID_DEVICE_INFO, "Device &Information..."},
                             {ID_SUPPLIES, "&Supplies..."},
                             {0, ""},
                             {ID_MINIMIZE, "&Minimize"},
                             {ID_CLOSE_MONITOR, "&Close"}});
  return items;
}

// The system menu has its own command ids for the shared items, and the platform's SC_RESTORE and
// SC_CLOSE at its two ends. Texts are compared exactly, and "Connect to" is written with a small
// "t" here, unlike in menu 100.
MenuItems SystemMenuItems(bool withConnect) {
  MenuItems items{{SC_RESTORE, "&Restore"}, {ID_SYS_GOTO_MANAGER, "&Go To Manager"},
                  {ID_SYS_ALWAYS_ON_TOP, "Always On &Top"}};
  if (withConnect) items.emplace_back(ID_SYS_CONNECT_DEVICE, "Connect to &Device...");
  items.insert(items.end(), {{ID_SYS_DEVICE_INFO, "Device &Information..."},
                             {ID_SYS_SUPPLIES, "&Supplies..."},
                             {0, ""},
                             {SC_CLOSE, "&Close"}});
  return items;
}

// Passes an empty default, and the buffer starts as zeros, so a position that was never saved
// shows up as a failed comparison with the expected text.
std::string ProfileText(const char* key) {
  char text[128] = {};
  ReadProfileStr("Monitor Position", key, text, sizeof text, "");
  return text;
}

// Another program's window that takes the foreground away from the monitor.
class OtherWindow : public CFrameWnd {
 public:
  // Spans 600 to 700 by 400 to 450, clear of a monitor placed at 300,200 with 280 by 50 pixels, so
  // it takes the foreground without covering anything a test reads. It is created hidden;
  // ActivateOther shows it.
  OtherWindow() { Create(nullptr, "Other Window", WS_POPUP, CRect(600, 400, 700, 450)); }
  // CFrameWnd's own version deletes the object. This one is owned by a unique_ptr in the fixture,
  // so that would free it twice.
  void PostNcDestroy() override {}
};

class BehaviourTest : public uitest::MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    // Both values are process-wide and outlive a test. A press left over from an earlier test
    // could make a lone release look like a click, and an old rectangle could pass for one that a
    // Minimize has just saved.
    g_bRightButtonDown = FALSE;
    g_rcBeforeMinimize.SetRectEmpty();
  }
  void TearDown() override {
    // The other window is destroyed before the base fixture takes its own parts down. In tests
    // that never called ActivateOther the pointer is null and this does nothing.
    m_other.reset();
    MonitorTest::TearDown();
  }

  HWND Hwnd() const { return m_monitor.hwnd(); }
  // A new snapshot at each call, which is what lets the RunUntil conditions see a change that
  // arrives while they wait.
  fwtest::PlatformWindowState State() const { return fwtest::PlatformState(Hwnd()); }
  CRect WindowRect() const {
    CRect rect;
    Window()->GetWindowRect(&rect);
    return rect;
  }
  // FALSE asks for the window's present menu; TRUE would put the platform's default menu back and
  // lose the built items. Call BuildSystemMenu first, since the answer means something only when
  // the item exists.
  bool SystemMenuChecked() const {
    return (Window()->GetSystemMenu(FALSE)->GetMenuState(ID_SYS_ALWAYS_ON_TOP, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }

  // Placed and shown as the start-up leaves it: not topmost.
  void ShowAt(int left, int top) {
    // The size of 280 by 50 is part of what the tests expect: DragTest checks it and RestoreTest
    // adds it to the corner. With SWP_NOZORDER the null window argument is ignored, so placing the
    // window does not change its stacking.
    Window()->SetWindowPos(nullptr, left, top, 280, 50, SWP_NOZORDER | SWP_NOACTIVATE);
    Window()->ShowWindow(SW_SHOWNORMAL);
    fwtest::Pump(20);
  }
  // The main tray icon as the start-up adds it.
  void AddMainIcon() { Window()->AddTrayIcon(Window(), ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, g_hTrayIcon, nullptr); }
  // Sent, not posted, so the handler has run when this returns and the test can look at the result
  // at once.
  void Command(UINT id) { Window()->SendMessage(WM_COMMAND, id, 0); }
  void SysCommand(UINT id) { Window()->SendMessage(WM_SYSCOMMAND, id, 0); }

  // Menus shown from now on answer `choice` (none: dismissed); the log starts empty.
  static void AnswerMenus(std::optional<UINT> choice) {
    // Clearing the log first means that MenuShown and MenuLog()[0] speak only of menus opened
    // after this call. The responder keeps its own copy of the choice because it is used after
    // this function has returned, and it goes on answering until the next AnswerMenus replaces it.
    fwtest::ClearMenuLog();
    fwtest::SetMenuResponder([choice](const fwtest::ShownMenu&) { return choice; });
  }
  // Waits until a menu was shown, then lets a posted choice arrive.
  static bool MenuShown() {
    // Gives false after two seconds without a menu. Callers assert on it before they read
    // MenuLog()[0], which would otherwise index an empty log.
    const bool shown = fwtest::RunUntil([] { return !fwtest::MenuLog().empty(); }, 2000);
    fwtest::Pump(20);
    return shown;
  }
  // Both halves are needed: the menu opens on the release, but only after a press in the client
  // area.
  void RightClick(CPoint at) {
    fwtest::SendMouse(Hwnd(), WM_RBUTTONDOWN, at);
    fwtest::SendMouse(Hwnd(), WM_RBUTTONUP, at);
    fwtest::Pump(20);
  }
  void ClickTray(UINT mouseMessage) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(fwtest::ClickTrayIcon(Hwnd(), ID_TRAYICON_MAIN, mouseMessage));
    fwtest::Pump(30);
  }
  // Opens the platform's own menu of the window (Alt+Space).
  void PlatformMenu() { ASSERT_TRUE(fwtest::SendKey(Hwnd(), VK_SPACE, fwtest::kAlt)); }
  // The child's rectangle is in screen coordinates while SendMouse takes points relative to the
  // window, so the window's corner is subtracted from the centre. A child from 540 to 560 in a
  // window at 300 is pressed at 550 - 300 = 250.
  void ClickChild(CWnd& child) {
    CRect rect;
    child.GetWindowRect(&rect);
    const CRect window = WindowRect();
    const CPoint at((rect.left + rect.right) / 2 - window.left, (rect.top + rect.bottom) / 2 - window.top);
    fwtest::SendMouse(Hwnd(), WM_LBUTTONDOWN, at);
    fwtest::SendMouse(Hwnd(), WM_LBUTTONUP, at);
    fwtest::Pump(20);
  }
  // Gives the foreground to another window.
  void ActivateOther() {
    m_other = std::make_unique<OtherWindow>();
    m_other->ShowWindow(SW_SHOWNORMAL);
    m_other->SetForegroundWindow();
    // The change of foreground may be reported later than the call, so this waits until the
    // monitor itself says that it is no longer active. Going on too early would make later checks
    // on activation meaningless.
    ASSERT_TRUE(fwtest::RunUntil([this] { return !State().active; }, 2000));
  }
  // A spot in the picture area that only a repaint with erase clears.
  void MarkPictureArea() {
    // Paints still waiting are let through first, or one of them could wipe the mark before the
    // step under test. The rectangle is a single pixel, as its right and bottom edges do not
    // count, and row 20 is below the strip.
    fwtest::Pump(20);
    CClientDC(Window()).FillSolidRect(CRect(5, 20, 6, 21), RGB(1, 254, 3));
  }
  // True for any other colour at that spot, so it says something only after MarkPictureArea.
  bool MarkErased() const { return fwtest::WindowPixel(Hwnd(), 5, 20) != RGB(1, 254, 3); }
  void WaitForClose() {
    // An EXPECT, so that after a timeout the flag below is still put back for the tests that
    // follow in this process.
    EXPECT_TRUE(fwtest::RunUntil([this] { return !::IsWindow(Hwnd()); }, 5000));
    g_bShuttingDown = FALSE;  // process-wide, never reset by the program
  }

  // Null until ActivateOther. It is kept to the end of the test because destroying it could hand
  // the foreground back to the monitor.
  std::unique_ptr<OtherWindow> m_other;
};

// ---- Hit testing and the drag by the top strip ----

struct HitCase {
  const char* name;
  // In screen coordinates, as WM_NCHITTEST carries them; the row within the window is y - kTop.
  CPoint screen;
  // Only sets the window's flag. The window stays shown, so the case tells whether the flag alone
  // changes the answer.
  BOOL minimized;
  UINT hit;
};

class HitTestTest : public BehaviourTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTestTest, TopStripAnswersCaption) {
  ShowAt(kLeft, kTop);
  Window()->m_bMinimized = GetParam().minimized;
  EXPECT_EQ(Window()->SendMessage(WM_NCHITTEST, 0, LParamFromPoint(GetParam().screen)),
            static_cast<LRESULT>(GetParam().hit));
}

// The strip ends between y 212 and 213, that is rows 12 and 13. BottomBorder takes row 49, the
// last of the 50, where the answer must still be client and not a sizing edge. InTrayOutside is at
// x 280, left of the window's edge at 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, HitTestTest,
    ::testing::Values(HitCase{"TopRow", CPoint(400, kTop), FALSE, HTCAPTION},
                      HitCase{"LastStripRow", CPoint(400, kTop + 12), FALSE, HTCAPTION},
                      HitCase{"FirstClientRow", CPoint(400, kTop + 13), FALSE, HTCLIENT},
                      HitCase{"BottomBorder", CPoint(kLeft + 1, kTop + 49), FALSE, HTCLIENT},
                      // In the tray the platform's default answers: client inside, nowhere outside.
                      HitCase{"InTrayStrip", CPoint(400, kTop + 5), TRUE, HTCLIENT},
                      HitCase{"InTrayOutside", CPoint(kLeft - 20, kTop + 5), TRUE, HTNOWHERE}),
    [](const ::testing::TestParamInfo<HitCase>& param) { return std::string(param.param.name); });

struct DragCase {
  const char* name;
  int pressY;  // window coordinates
  bool drags;
};

class DragTest : public BehaviourTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, LeftPressOnTheTopStripDragsTheWindow) {
  ShowAt(kLeft, kTop);
  // Taken before the press, because the style word is 0 while the caption is held. Comparing it
  // afterwards shows that the release put it back.
  const DWORD style = Window()->GetStyle();
  // Mouse points are relative to where the window is at each event: a
  // dragged window keeps the pressed spot under the mouse.
  const CPoint press(100, GetParam().pressY);
  fwtest::SendMouse(Hwnd(), WM_LBUTTONDOWN, press);
  fwtest::SendMouse(Hwnd(), WM_MOUSEMOVE, Offset(press, 20, 10));
  fwtest::SendMouse(Hwnd(), WM_MOUSEMOVE, Offset(press, 20, 20));
  fwtest::SendMouse(Hwnd(), WM_LBUTTONUP, press);
  fwtest::Pump(20);

  // With a press at (100, 0), the first move is 20,10 off the pressed spot and takes the window
  // from 300,200 to 320,210. The second is measured from the new place, so 20,20 more gives
  // 340,230, which is kLeft + 40 and kTop + 30. The release is at the pressed spot again and adds
  // nothing.
  const Position expected = GetParam().drags ? Position(kLeft + 40, kTop + 30) : Position(kLeft, kTop);
  EXPECT_EQ(PositionOf(WindowRect()), expected);
  EXPECT_EQ(WindowRect().Width(), 280);
  EXPECT_EQ(WindowRect().Height(), 50);
  EXPECT_EQ(Window()->GetStyle(), style);
  EXPECT_FALSE(Window()->m_bCaptionDrag);
  EXPECT_TRUE(State().visible);
  // The button is up: a later move does not drag.
  fwtest::SendMouse(Hwnd(), WM_MOUSEMOVE, Offset(press, 50, 50));
  EXPECT_EQ(PositionOf(WindowRect()), expected);
}

// Rows 12 and 13 are the same border that HitTestTest checks: what answers caption drags, and what
// answers client stays in place.
INSTANTIATE_TEST_SUITE_P(Cases, DragTest,
                         ::testing::Values(DragCase{"TopRow", 0, true}, DragCase{"LastStripRow", 12, true},
                                           DragCase{"FirstClientRow", 13, false}, DragCase{"Body", 30, false}),
                         [](const ::testing::TestParamInfo<DragCase>& param) { return std::string(param.param.name); });

// The style word is 0 only between a caption press and its release or the
// move's system command.
TEST_F(BehaviourTest, CaptionReleasePutsTheSavedStyleBack) {
  ShowAt(kLeft, kTop);
  const DWORD style = Window()->GetStyle();
  const LPARAM strip = LParamFromPoint(CPoint(400, kTop + 5));
  // The state in the middle of a drag is set up by hand, so that the release can be tested without
  // a real press.
  Window()->m_bCaptionDrag = TRUE;
  Window()->m_dwSavedStyle = style;
  Window()->SetStyle(0);
  // Both releases carry the same point on the strip and differ only in the hit code. A release
  // with HTCLIENT must leave the drag as it is; the one with HTCAPTION ends it.
  Window()->SendMessage(WM_NCLBUTTONUP, HTCLIENT, strip);
  EXPECT_EQ(Window()->GetStyle(), 0u);
  Window()->SendMessage(WM_NCLBUTTONUP, HTCAPTION, strip);
  EXPECT_EQ(Window()->GetStyle(), style);
  EXPECT_FALSE(Window()->m_bCaptionDrag);
}

TEST_F(BehaviourTest, CaptionPressInTheTrayIsNotTracked) {
  const DWORD style = Window()->GetStyle();
  Window()->m_bMinimized = TRUE;
  // The point is 50,5 from the window's corner, so it would count as a caption press if the window
  // were not marked as being in the tray. Tracking it would set the style word to 0 on a window in
  // the tray.
  Window()->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, LParamFromPoint(Offset(WindowRect().TopLeft(), 50, 5)));
  EXPECT_FALSE(Window()->m_bCaptionDrag);
  EXPECT_EQ(Window()->GetStyle(), style);
}

// ---- The right-button menu (menu 100) ----

struct MainMenuCase {
  const char* name;
  // Only zero or not zero matters to the expected menu: any mode other than 0 adds the connect
  // item.
  std::uint16_t serverMode;
  BOOL attached;
};

class MainMenuTest : public BehaviourTest, public ::testing::WithParamInterface<MainMenuCase> {};

TEST_P(MainMenuTest, RightClickOpensMenu100BesideTheWindow) {
  ShowAt(kLeft, kTop);
  Window()->m_nServerMode = GetParam().serverMode;
  Window()->m_bAttached = GetParam().attached;
  // The menu is dismissed, so no command follows and the checks below see only the effect of
  // opening it.
  AnswerMenus(std::nullopt);
  RightClick(kClientPoint);

  const std::vector<fwtest::ShownMenu> log = fwtest::MenuLog();
  // Must stop the test here, since log[0] is read next.
  ASSERT_EQ(log.size(), 1u);
  const fwtest::ShownMenu& menu = log[0];
  EXPECT_EQ(menu.owner, Hwnd());
  // The menu is placed at the window's own corner, and with TPM_RIGHTALIGN its right edge is at
  // that x. It therefore opens to the left of 300 and does not cover the window.
  EXPECT_EQ(Position(menu.x, menu.y), Position(kLeft, kTop));
  EXPECT_NE(menu.flags & TPM_RIGHTALIGN, 0u);
  EXPECT_NE(menu.flags & TPM_RIGHTBUTTON, 0u);
  EXPECT_EQ(Items(menu), MainMenuItems(GetParam().serverMode != 0));
  EXPECT_EQ(Item(menu, ID_DEVICE_INFO)->enabled, GetParam().attached != 0);
  EXPECT_FALSE(Item(menu, ID_SUPPLIES)->enabled) << "the device has no supplies";
  for (UINT id : {ID_GOTO_MANAGER, ID_ALWAYS_ON_TOP, ID_MINIMIZE, ID_CLOSE_MONITOR}) {
    EXPECT_TRUE(Item(menu, id)->enabled) << id;
  }
  EXPECT_FALSE(Item(menu, ID_ALWAYS_ON_TOP)->checked);
  // The release uses up the press, so another release alone would not open the menu again.
  EXPECT_FALSE(g_bRightButtonDown);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainMenuTest,
                         ::testing::Values(MainMenuCase{"ServerMode0NotAttached", 0, FALSE},
                                           MainMenuCase{"ServerMode0Attached", 0, TRUE},
                                           MainMenuCase{"ServerMode2NotAttached", 2, FALSE}),
                         [](const ::testing::TestParamInfo<MainMenuCase>& param) {
                           return std::string(param.param.name);
                         });

// The keyboard's ways to the same menu, and keys near them that open nothing.
struct MenuKeyCase {
  const char* name;
  UINT key;
  UINT modifiers;
  bool opens;
};

class MenuKeyTest : public BehaviourTest, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeyTest, OpensMenu100BesideTheWindow) {
  ShowAt(kLeft, kTop);
  AnswerMenus(std::nullopt);
  ASSERT_TRUE(fwtest::SendKey(Hwnd(), GetParam().key, GetParam().modifiers));
  fwtest::Pump(20);

  const std::vector<fwtest::ShownMenu> log = fwtest::MenuLog();
  // For keys that must not open the menu an empty log is the whole result, and there is no log[0]
  // to look at.
  if (!GetParam().opens) {
    EXPECT_TRUE(log.empty());
    return;
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].owner, Hwnd());
  EXPECT_EQ(Position(log[0].x, log[0].y), Position(kLeft, kTop));
  // The server mode is left as the fixture set it, and the list expected for that is the one
  // without the connect item.
  EXPECT_EQ(Items(log[0]), MainMenuItems(false));
}

// Shift+F10 opens the menu only in exactly that combination: F10 without Shift and F10 with Ctrl
// added must both do nothing.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest,
                         ::testing::Values(MenuKeyCase{"ShiftF10", VK_F10, fwtest::kShift, true},
                                           MenuKeyCase{"MenuKey", VK_APPS, 0, true},
                                           MenuKeyCase{"F10Alone", VK_F10, 0, false},
                                           MenuKeyCase{"CtrlShiftF10", VK_F10,
                                                       fwtest::kShift | fwtest::kControl, false}),
                         [](const ::testing::TestParamInfo<MenuKeyCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(BehaviourTest, RightReleaseWithoutAPressInTheClientAreaOpensNothing) {
  ShowAt(kLeft, kTop);
  AnswerMenus(std::nullopt);
  fwtest::SendMouse(Hwnd(), WM_RBUTTONUP, kClientPoint);
  fwtest::Pump(20);
  EXPECT_TRUE(fwtest::MenuLog().empty());

  // A press on the strip opens the platform's own menu; its release in the
  // client area adds nothing.
  fwtest::SendMouse(Hwnd(), WM_RBUTTONDOWN, CPoint(100, 5));
  fwtest::SendMouse(Hwnd(), WM_RBUTTONUP, kClientPoint);
  fwtest::Pump(20);
  // The log may hold the platform's menu here, so it is not expected to be empty. ID_GOTO_MANAGER
  // tells the two apart, as the system menu has ID_SYS_GOTO_MANAGER in its place.
  for (const fwtest::ShownMenu& menu : fwtest::MenuLog()) EXPECT_FALSE(Item(menu, ID_GOTO_MANAGER));
}

// ---- The system menu, which is the tray menu ----

class SystemMenuTest : public BehaviourTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(SystemMenuTest, BuildReplacesThePlatformItems) {
  Window()->m_nServerMode = GetParam();
  Window()->m_bAlwaysOnTop = TRUE;
  Window()->BuildSystemMenu();
  // Fetched once and read again after the second build, so the test counts on BuildSystemMenu
  // changing this same menu in place.
  CMenu* menu = Window()->GetSystemMenu(FALSE);
  const auto items = [menu] {
    MenuItems built;
    for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
      // A separator has id 0 and no text, which matches the {0, ""} of the expected list.
      built.emplace_back(menu->GetMenuItemID(static_cast<int>(i)), menu->GetMenuString(i, MF_BYPOSITION).GetString());
    }
    return built;
  };
  EXPECT_EQ(items(), SystemMenuItems(GetParam() != 0));
  EXPECT_TRUE(SystemMenuChecked());

  // Built again, nothing of the first build stays.
  Window()->m_bAlwaysOnTop = FALSE;
  // A build that only appended would leave 14 entries instead of 7 for mode 0, and the old check
  // mark might stay.
  Window()->BuildSystemMenu();
  EXPECT_EQ(items(), SystemMenuItems(GetParam() != 0));
  EXPECT_FALSE(SystemMenuChecked());
}

INSTANTIATE_TEST_SUITE_P(ServerModes, SystemMenuTest, ::testing::Values(0, 3));

TEST_F(BehaviourTest, TrayRightPressOpensTheSystemMenuAtTheCursor) {
  ShowAt(kLeft, kTop);
  Window()->BuildSystemMenu();
  AddMainIcon();
  // Without this the monitor could be active from ShowAt already, and the last check, that the
  // click brings it to the foreground, would prove nothing. A tray menu needs its owner in the
  // foreground to close when the user clicks elsewhere.
  ActivateOther();
  // A spot far from the window at 300,200, so the position check below can tell a menu opened at
  // the cursor from one opened at the window's corner.
  fwtest::SetCursorOverride(CPoint(900, 730));
  AnswerMenus(std::nullopt);
  ClickTray(WM_RBUTTONDOWN);

  ASSERT_TRUE(MenuShown());
  const fwtest::ShownMenu menu = fwtest::MenuLog()[0];
  EXPECT_EQ(menu.owner, Hwnd());
  EXPECT_EQ(Position(menu.x, menu.y), Position(900, 730));
  EXPECT_NE(menu.flags & TPM_RIGHTALIGN, 0u);
  EXPECT_NE(menu.flags & TPM_RIGHTBUTTON, 0u);
  EXPECT_EQ(Items(menu), SystemMenuItems(false));
  EXPECT_FALSE(Item(menu, ID_SYS_DEVICE_INFO)->enabled);
  EXPECT_FALSE(Item(menu, ID_SYS_SUPPLIES)->enabled);
  EXPECT_FALSE(Item(menu, ID_SYS_ALWAYS_ON_TOP)->checked);
  EXPECT_TRUE(fwtest::RunUntil([this] { return State().active; }, 2000));
}

// ---- Always On Top ----

TEST_F(BehaviourTest, AlwaysOnTopFromMenu100ShowsInTheTrayMenuAndTrayChoiceTogglesOnce) {
  ShowAt(kLeft, kTop);
  // The check mark is read from the built menu, so it has to exist before the first toggle.
  Window()->BuildSystemMenu();
  AddMainIcon();
  ASSERT_FALSE(State().staysOnTop);

  // The same setting is reached by two ids: menu 100 sends ID_ALWAYS_ON_TOP, the tray menu
  // ID_SYS_ALWAYS_ON_TOP. The first must also set the check mark in the other's menu.
  AnswerMenus(ID_ALWAYS_ON_TOP);
  RightClick(kClientPoint);
  ASSERT_TRUE(fwtest::RunUntil([this] { return Window()->m_bAlwaysOnTop != FALSE; }, 2000));
  EXPECT_TRUE(State().staysOnTop);
  EXPECT_TRUE(State().visible);
  EXPECT_TRUE(SystemMenuChecked());

  AnswerMenus(ID_SYS_ALWAYS_ON_TOP);
  ClickTray(WM_RBUTTONDOWN);
  ASSERT_TRUE(MenuShown());
  // The log holds the menu as it was shown, so the item is still checked here although the choice
  // then switches the setting off.
  EXPECT_TRUE(Item(fwtest::MenuLog()[0], ID_SYS_ALWAYS_ON_TOP)->checked);
  fwtest::Pump(30);
  // A choice that was handled twice would switch off and on again and end as TRUE.
  EXPECT_FALSE(Window()->m_bAlwaysOnTop);
  EXPECT_FALSE(SystemMenuChecked());
  EXPECT_FALSE(State().staysOnTop);
}

TEST_F(BehaviourTest, AlwaysOnTopInTheTrayWaitsForTheRestore) {
  ShowAt(kLeft, kTop);
  Window()->BuildSystemMenu();
  AddMainIcon();
  Command(ID_MINIMIZE);
  ASSERT_FALSE(State().visible);

  AnswerMenus(ID_SYS_ALWAYS_ON_TOP);
  ClickTray(WM_RBUTTONDOWN);
  ASSERT_TRUE(MenuShown());
  // In the tray the choice changes only the flag and the check mark. The window stays hidden and
  // is not yet topmost; the restore below applies the flag.
  EXPECT_TRUE(Window()->m_bAlwaysOnTop);
  EXPECT_TRUE(SystemMenuChecked());
  EXPECT_FALSE(State().visible);
  EXPECT_FALSE(State().staysOnTop);
  EXPECT_TRUE(Window()->m_bMinimized);

  // Replaces the responder that chooses Always On Top, so that nothing in the restore can toggle
  // it a second time.
  AnswerMenus(std::nullopt);
  ClickTray(WM_LBUTTONDOWN);
  ASSERT_TRUE(fwtest::RunUntil([this] { return State().visible; }, 2000));
  EXPECT_TRUE(State().staysOnTop);
  EXPECT_FALSE(Window()->m_bMinimized);
}

// ---- Minimize and Restore ----

enum class MinimizeBy { Command103, Button302 };

class MinimizeTest : public BehaviourTest, public ::testing::WithParamInterface<MinimizeBy> {};

TEST_P(MinimizeTest, HidesAndRemembersTheRectangle) {
  ShowAt(kLeft, kTop);
  // Read while the window is still shown. SetUp emptied g_rcBeforeMinimize, so a match afterwards
  // can only come from this Minimize.
  const CRect before = WindowRect();
  if (GetParam() == MinimizeBy::Command103) {
    Command(ID_MINIMIZE);
  } else {
    ClickChild(Window()->m_btnMinimize);
  }
  EXPECT_FALSE(State().visible);
  EXPECT_TRUE(Window()->m_bMinimized);
  EXPECT_EQ(EdgesOf(g_rcBeforeMinimize), EdgesOf(before));
}

INSTANTIATE_TEST_SUITE_P(Ways, MinimizeTest, ::testing::Values(MinimizeBy::Command103, MinimizeBy::Button302),
                         [](const ::testing::TestParamInfo<MinimizeBy>& param) {
                           return std::string(param.param == MinimizeBy::Command103 ? "Command103" : "Button302");
                         });

enum class RestoreBy { TrayLeftClick, TrayMenuRestore, Command7002, SysCommand7002 };

std::string RestoreName(const ::testing::TestParamInfo<RestoreBy>& param) {
  // Indexed by the enumerator's value, so the names must stay in the order of RestoreBy; a new way
  // needs an entry in both.
  constexpr const char* kNames[] = {"TrayLeftClick", "TrayMenuRestore", "Command7002", "SysCommand7002"};
  return kNames[static_cast<int>(param.param)];
}

class RestoreTest : public BehaviourTest, public ::testing::WithParamInterface<RestoreBy> {};

TEST_P(RestoreTest, BringsTheWindowBackWhereItWas) {
  ShowAt(kLeft, kTop);
  Window()->BuildSystemMenu();
  AddMainIcon();
  Command(ID_MINIMIZE);
  ASSERT_FALSE(State().visible);

  switch (GetParam()) {
    case RestoreBy::TrayLeftClick:
      ClickTray(WM_LBUTTONDOWN);
      break;
    case RestoreBy::TrayMenuRestore:
      // The menu's Restore item has the platform's SC_RESTORE, while the last two cases send the
      // program's own ID_SYS_RESTORE, once as a command and once as a system command. All of them
      // must end in the same restore.
      AnswerMenus(SC_RESTORE);
      ClickTray(WM_RBUTTONDOWN);
      ASSERT_TRUE(MenuShown());
      break;
    case RestoreBy::Command7002:
      Command(ID_SYS_RESTORE);
      break;
    case RestoreBy::SysCommand7002:
      SysCommand(ID_SYS_RESTORE);
      break;
  }
  EXPECT_TRUE(fwtest::RunUntil([this] { return State().visible; }, 2000));
  EXPECT_FALSE(Window()->m_bMinimized);
  EXPECT_FALSE(State().staysOnTop);
  // The full rectangle, 300,200 to 580,250: neither the corner nor the size may change on the way
  // through the tray.
  EXPECT_EQ(EdgesOf(WindowRect()), Edges({kLeft, kTop, kLeft + 280, kTop + 50}));
}

INSTANTIATE_TEST_SUITE_P(Ways, RestoreTest,
                         ::testing::Values(RestoreBy::TrayLeftClick, RestoreBy::TrayMenuRestore,
                                           RestoreBy::Command7002, RestoreBy::SysCommand7002),
                         RestoreName);

// ---- A second copy's request (WM_ACTIVATE_MONITOR) ----

struct ActivateCase {
  const char* name;
  BOOL mainIcon;
  bool inTray;
  BOOL alwaysOnTop;
  // Where this is empty the test makes no claim about activation, as in the two cases that restore
  // from the tray with an icon.
  std::optional<bool> active;     // afterwards; none: not specified
  std::optional<bool> repainted;  // none: not specified
};

class ActivateMonitorTest : public BehaviourTest, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(ActivateMonitorTest, ShowsOrBringsForward) {
  const ActivateCase& c = GetParam();
  ShowAt(kLeft, kTop);
  if (c.mainIcon) AddMainIcon();
  // Done before the Minimize, so the on-top case also shows that the setting lasts through the
  // tray.
  if (c.alwaysOnTop) Window()->UpdateTopmostCheck(TRUE);
  if (c.inTray) Command(ID_MINIMIZE);
  ActivateOther();
  // Marked only after the other window has taken the foreground, so that a repaint from losing it
  // cannot be mistaken for one from the request.
  MarkPictureArea();

  ::PostMessage(Hwnd(), WM_ACTIVATE_MONITOR, 0, 0);
  fwtest::Pump(50);
  if (c.active) {
    // The wait ends at once if the state already fits. For a case that expects no activation, it
    // is the 50 ms of pumping before this that gives a wrong activation time to show.
    EXPECT_TRUE(fwtest::RunUntil([this, &c] { return State().active == *c.active; }, 1000));
  }

  EXPECT_TRUE(State().visible);
  EXPECT_FALSE(State().minimized);
  EXPECT_FALSE(Window()->m_bMinimized);
  EXPECT_EQ(State().staysOnTop, c.alwaysOnTop != 0);
  if (c.repainted) {
    EXPECT_EQ(MarkErased(), *c.repainted);
  }
}

// With the main icon present, a shown window that stays on top is neither activated nor repainted,
// while one behind others is both. Without the icon every case must end active, on top or not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivateMonitorTest,
    ::testing::Values(ActivateCase{"IconInTray", TRUE, true, FALSE, std::nullopt, std::nullopt},
                      ActivateCase{"IconInTrayOnTop", TRUE, true, TRUE, std::nullopt, std::nullopt},
                      ActivateCase{"IconShownBehind", TRUE, false, FALSE, true, true},
                      ActivateCase{"IconShownOnTop", TRUE, false, TRUE, false, false},
                      ActivateCase{"NoIconInTray", FALSE, true, FALSE, true, std::nullopt},
                      ActivateCase{"NoIconShownBehind", FALSE, false, FALSE, true, std::nullopt},
                      ActivateCase{"NoIconShownOnTop", FALSE, false, TRUE, true, std::nullopt}),
    [](const ::testing::TestParamInfo<ActivateCase>& param) { return std::string(param.param.name); });

// ---- The platform's own menu of the window ----

struct PlatformMenuCase {
  const char* name;
  UINT choice;
  bool togglesOnTop;
  bool startsManager;
};

class PlatformMenuTest : public BehaviourTest, public ::testing::WithParamInterface<PlatformMenuCase> {};

TEST_P(PlatformMenuTest, ChoicesArriveAsSystemCommands) {
  std::vector<std::string> starts;
  // Records the command line in place of a real start, so the test can compare exactly what would
  // have been run.
  fwtest::SetProgramStarter([&starts](const fwtest::ProgramStart& start) {
    starts.push_back(start.commandLine);
    return 33u;
  });
  // No window has this title, so Go To Manager finds nothing to bring forward and has to start the
  // program from the path below.
  std::snprintf(Window()->m_szOrlanWindow, sizeof Window()->m_szOrlanWindow, "No Such Manager Window");
  std::snprintf(Window()->m_szOrlanPath, sizeof Window()->m_szOrlanPath, "orlan-desktop");
  // Needed for the choices themselves: a mode other than 0 puts the connect item into the menu,
  // and being attached enables Device Information.
  Window()->m_nServerMode = 1;
  Window()->m_bAttached = TRUE;
  ShowAt(kLeft, kTop);
  Window()->BuildSystemMenu();

  AnswerMenus(GetParam().choice);
  PlatformMenu();
  ASSERT_TRUE(MenuShown());
  fwtest::Pump(30);

  EXPECT_EQ(Window()->m_bAlwaysOnTop != 0, GetParam().togglesOnTop);
  EXPECT_EQ(State().staysOnTop, GetParam().togglesOnTop);
  // Compared as a whole list, so a second start of the manager fails the test too, as does any
  // start in the other three cases.
  EXPECT_EQ(starts, GetParam().startsManager ? std::vector<std::string>{"orlan-desktop"} : std::vector<std::string>{});
  EXPECT_TRUE(State().visible);
  EXPECT_TRUE(fwtest::MessageBoxLog().empty());
  EXPECT_EQ(g_pDeviceInfoDlg, nullptr);
  EXPECT_EQ(fwtest::MenuLog().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformMenuTest,
                         ::testing::Values(PlatformMenuCase{"AlwaysOnTop", ID_SYS_ALWAYS_ON_TOP, true, false},
                                           PlatformMenuCase{"GoToManager", ID_SYS_GOTO_MANAGER, false, true},
                                           PlatformMenuCase{"ConnectToDevice", ID_SYS_CONNECT_DEVICE, false, false},
                                           PlatformMenuCase{"DeviceInformation", ID_SYS_DEVICE_INFO, false, false}),
                         [](const ::testing::TestParamInfo<PlatformMenuCase>& param) {
                           return std::string(param.param.name);
                         });

// ---- Size, help ----

TEST_F(BehaviourTest, MinimumTrackingSizeIs36By45) {
  ShowAt(kLeft, kTop);
  Window()->SetWindowPos(nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Each dimension is limited separately: 10 by 10 becomes 36 by 45, and below 100 by 20 becomes
  // 100 by 45 with its width untouched. SWP_NOMOVE keeps the corner, so only the right and bottom
  // edges move.
  EXPECT_EQ(EdgesOf(WindowRect()), Edges({kLeft, kTop, kLeft + 36, kTop + 45}));
  Window()->SetWindowPos(nullptr, 0, 0, 100, 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(EdgesOf(WindowRect()), Edges({kLeft, kTop, kLeft + 100, kTop + 45}));
}

TEST_F(BehaviourTest, F1OpensTheHelpTopic) {
  std::vector<fwtest::HelpRequest> requests;
  // The request is recorded and reported as done, so the named help file does not have to exist.
  fwtest::SetHelpRecorder([&requests](const fwtest::HelpRequest& request) {
    requests.push_back(request);
    return TRUE;
  });
  ::setenv("KESTRAVON_HELP_FILE", "/nonexistent/kestravon-help.html", 1);
  ShowAt(kLeft, kTop);
  // Shift+F1 must not open the help. Only the plain F1 after it may, which is why exactly one
  // request is expected.
  fwtest::SendKey(Hwnd(), VK_F1, fwtest::kShift);
  fwtest::SendKey(Hwnd(), VK_F1);
  fwtest::Pump(20);
  ::unsetenv("KESTRAVON_HELP_FILE");

  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].owner, Hwnd());
  EXPECT_EQ(requests[0].file, "/nonexistent/kestravon-help.html");
  EXPECT_EQ(requests[0].command, HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, 64288u);
}

// ---- Close ----

enum class CloseBy { PlatformMenuClose, CloseBox, CloseButton303, Menu100Close, TrayMenuCloseInTray, AltF4 };

std::string CloseName(const ::testing::TestParamInfo<CloseBy>& param) {
  // Indexed by the enumerator's value, so the order must be that of CloseBy.
  constexpr const char* kNames[] = {"PlatformMenuClose", "CloseBox",    "CloseButton303",
                                    "Menu100Close",      "TrayMenuCloseInTray", "AltF4"};
  return kNames[static_cast<int>(param.param)];
}

class CloseTest : public BehaviourTest, public ::testing::WithParamInterface<CloseBy> {};

// In the tray the rectangle of the Minimize counts, not where the hidden
// window is now.
TEST_P(CloseTest, ClosesAndRemembersThePosition) {
  const bool inTray = GetParam() == CloseBy::TrayMenuCloseInTray;
  // The tray case starts at another corner than the rest, so its expected position cannot come
  // from the usual one.
  ShowAt(inTray ? 420 : kLeft, inTray ? 310 : kTop);
  Window()->BuildSystemMenu();
  AddMainIcon();
  // A false rectangle at 1,2. A close of a shown window must ignore it and save the real position;
  // in the tray case the Minimize below overwrites it.
  g_rcBeforeMinimize = CRect(1, 2, 281, 52);
  if (inTray) {
    Command(ID_MINIMIZE);
    // Moves the hidden window away from 420,310. A close that saved the present position would
    // write 500 and 400, so the two sources can be told apart.
    Window()->SetWindowPos(nullptr, 500, 400, 280, 50, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  switch (GetParam()) {
    case CloseBy::PlatformMenuClose:
      AnswerMenus(SC_CLOSE);
      PlatformMenu();
      break;
    case CloseBy::CloseBox:
      ASSERT_TRUE(fwtest::RequestClose(Hwnd()));
      break;
    case CloseBy::CloseButton303:
      ClickChild(Window()->m_btnClose);
      break;
    case CloseBy::Menu100Close:
      AnswerMenus(ID_CLOSE_MONITOR);
      RightClick(kClientPoint);
      break;
    case CloseBy::TrayMenuCloseInTray:
      AnswerMenus(SC_CLOSE);
      ClickTray(WM_RBUTTONDOWN);
      break;
    case CloseBy::AltF4:
      ASSERT_TRUE(fwtest::SendKey(Hwnd(), VK_F4, fwtest::kAlt));
      break;
  }
  // The position is read only after the window is gone, since it is saved as part of closing.
  WaitForClose();
  // The saved text is the number followed by two dots, so 420 is read back as "420..".
  EXPECT_EQ(ProfileText("Monitor RectLeft"), inTray ? "420.." : "300..");
  EXPECT_EQ(ProfileText("Monitor RectTop"), inTray ? "310.." : "200..");
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseBy::PlatformMenuClose, CloseBy::CloseBox, CloseBy::CloseButton303,
                                           CloseBy::Menu100Close, CloseBy::TrayMenuCloseInTray, CloseBy::AltF4),
                         CloseName);

}  // namespace
