// Windows: frame and client geometry, the framework's frame, styles on the
// platform, input turned into messages (caption drag included), show/hide,
// close, paint requests and the end of the session.
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <cstdlib>
#include <filesystem>

#include "core_test_support.h"

namespace {

using core_test::CoreTest;
using core_test::kDeadlineMs;
using core_test::MakeStatusLikeWindow;
using core_test::RecordingWnd;
using core_test::WindowHolder;

// These tests treat a window from both sides: what the framework reports about it, and what the
// platform window and its pixels show. Most start from the status-like window of the support
// header, which is 280 x 50 at (100, 100) with a 3-pixel frame, and the expected coordinates are
// derived from those numbers. Simulated mouse and key input enters at the platform end and is
// checked as the messages recorded in WindowProc. Activation and queued painting need the event
// loop, so tests wait for them with RunUntil before going on. Tests that end with the window
// destroyed keep its handle, because the frame object deletes itself.
constexpr UINT WM_MARKER = WM_USER + 40;

// ---- Geometry and frame ----

struct FrameCase {
  DWORD exStyle;
  // Client size that should remain of an outer size of 280 x 50.
  CSize client;
};

// Runs the same geometry test once for each combination of frame styles.
class FrameGeometryTest : public CoreTest, public testing::WithParamInterface<FrameCase> {};

// The rectangle given at creation is the outer one. The frame is taken from the inside, and client
// coordinates start at (0, 0) whatever its thickness.
TEST_P(FrameGeometryTest, TheFrameTakesItsThicknessFromTheOuterSize) {
  auto* window = new CFrameWnd;
  ASSERT_TRUE(window->CreateEx(GetParam().exStyle, "", WS_POPUP, CRect(100, 100, 380, 150), nullptr, 0));
  WindowHolder holder(window);
  CRect outer;
  window->GetWindowRect(&outer);
  EXPECT_EQ(outer, CRect(100, 100, 380, 150));
  CRect client;
  window->GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, GetParam().client.cx, GetParam().client.cy));
}

// The client edge takes 2 pixels on each side, so 280 x 50 leaves 276 x 46. The dialog frame takes
// 3 and leaves 274 x 44. Together they take 5 and leave 270 x 40.
INSTANTIATE_TEST_SUITE_P(Frames, FrameGeometryTest,
                         testing::Values(FrameCase{0, {280, 50}}, FrameCase{WS_EX_CLIENTEDGE, {276, 46}},
                                         FrameCase{WS_EX_DLGMODALFRAME, {274, 44}},
                                         FrameCase{WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE, {270, 40}}));

class WindowTest : public CoreTest {};

// Palette colours carry 16 bits a channel; a painted pixel 8.
bool SameColour(const QColor& painted, const QColor& wanted) {
  // Cutting or rounding 16 bits down to 8 can differ by one step, so each channel may be off by 1.
  return std::abs(painted.red() - wanted.red()) <= 1 && std::abs(painted.green() - wanted.green()) <= 1 &&
         std::abs(painted.blue() - wanted.blue()) <= 1;
}

TEST_F(WindowTest, StatusWindowStylesGiveAToolWindowWithADialogFrame) {
  auto* window = new CFrameWnd;
  ASSERT_TRUE(window->Create(nullptr, "", WS_POPUP | WS_SYSMENU, CRect(100, 100, 380, 150)));
  WindowHolder holder(window);
  EXPECT_EQ(window->GetExStyle(), WS_EX_CLIENTEDGE);  // frame windows get the sunken edge
  // The first argument lists styles to remove and the second those to add. This call adds the tool
  // window style, and the next swaps the client edge for the dialog frame, which changes the
  // border from 2 to 3 pixels.
  window->ModifyStyleEx(WS_EX_DLGMODALFRAME, WS_EX_TOOLWINDOW);
  window->ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_DLGMODALFRAME);
  EXPECT_EQ(window->GetExStyle(), WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME);
  CRect client;
  window->GetClientRect(&client);
  EXPECT_EQ(client, CRect(0, 0, 274, 44));
  const fwtest::PlatformWindowState state = fwtest::PlatformState(window->GetSafeHwnd());
  EXPECT_TRUE(state.toolWindow);
  // The platform adds no border of its own; the frame is part of the window's own picture.
  EXPECT_TRUE(state.frameless);
  EXPECT_FALSE(state.visible);
}

TEST_F(WindowTest, TheWindowShowsTheRaisedFrameAroundTheClientImage) {
  auto* window = MakeStatusLikeWindow<CFrameWnd>(true);
  WindowHolder holder(window);
  CClientDC dc(window);
  dc.FillSolidRect(CRect(0, 0, 274, 44), RGB(255, 0, 0));
  const std::string path = (std::filesystem::temp_directory_path() / "kv-core-frame.png").string();
  ASSERT_TRUE(fwtest::SaveWindowImage(window->GetSafeHwnd(), path));
  const QImage image(QString::fromStdString(path));
  // The image is already in memory, so the file can go before the checks, where a failed assertion
  // would leave the test early.
  std::filesystem::remove(path);
  ASSERT_EQ(image.size(), QSize(280, 50));
  const QPalette palette = QGuiApplication::palette();
  // The client area starts at (3, 3) and ends at 3 + 274 - 1 = 276 and 3 + 44 - 1 = 46, so these
  // two points are its opposite corners.
  EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(276, 46), QColor(Qt::red));
  // The frame is read ring by ring along the diagonal: the light shades run inwards from the top
  // left, the dark ones from the bottom right.
  EXPECT_TRUE(SameColour(image.pixelColor(0, 0), palette.color(QPalette::Midlight)));
  EXPECT_TRUE(SameColour(image.pixelColor(1, 1), palette.color(QPalette::Light)));
  EXPECT_TRUE(SameColour(image.pixelColor(2, 2), palette.color(QPalette::Button)));
  EXPECT_TRUE(SameColour(image.pixelColor(279, 49), palette.color(QPalette::Shadow)));
  EXPECT_TRUE(SameColour(image.pixelColor(278, 48), palette.color(QPalette::Dark)));
}

TEST_F(WindowTest, TopmostBandFollowsSetWindowPosAndKeepsTheWindowShown) {
  auto* window = MakeStatusLikeWindow<CFrameWnd>(true);
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  // The flags make the call ignore the zero position and size. The rectangle check at the end
  // would catch a window moved to (0, 0) or shrunk.
  window->SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(window->IsTopMost());
  EXPECT_TRUE(fwtest::PlatformState(hwnd).staysOnTop);
  EXPECT_TRUE(fwtest::PlatformState(hwnd).visible);
  window->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(window->IsTopMost());
  EXPECT_FALSE(fwtest::PlatformState(hwnd).staysOnTop);
  EXPECT_TRUE(fwtest::PlatformState(hwnd).visible);
  CRect rect;
  window->GetWindowRect(&rect);
  EXPECT_EQ(rect, CRect(100, 100, 380, 150));
}

TEST_F(WindowTest, SetStyleKeepsTheWordWithoutHidingTheWindow) {
  auto* window = MakeStatusLikeWindow<CFrameWnd>(true);
  WindowHolder holder(window);
  const DWORD saved = window->GetStyle();
  EXPECT_EQ(saved & (WS_POPUP | WS_SYSMENU | WS_VISIBLE), WS_POPUP | WS_SYSMENU | WS_VISIBLE);
  // The word loses WS_VISIBLE along with the rest, yet the window stays on screen: visibility does
  // not follow from the stored style.
  window->SetStyle(0);
  EXPECT_EQ(window->GetStyle(), 0u);
  EXPECT_TRUE(window->IsWindowVisible());
  window->SetStyle(saved);
  EXPECT_EQ(window->GetStyle(), saved);
}

// ---- Input ----

// Answers caption for the top 13 pixels, as the status window does.
class StripWnd : public RecordingWnd {
  DECLARE_MESSAGE_MAP()
 public:
  // The point is in screen coordinates, so it is compared with the window rectangle. With the top
  // at 100, rows 100 to 112 are caption and row 113 is the first client row.
  LRESULT OnNcHitTest(CPoint point) {
    CRect rect;
    GetWindowRect(&rect);
    return point.y < rect.top + 13 ? HTCAPTION : HTCLIENT;
  }
  // Keeps the arguments for the test and gives the answer the test has chosen, so one class can
  // play both an accepting and a refusing window.
  int OnMouseActivate(CWnd* top, UINT hit, UINT message) {
    activation = {top, hit, message};
    return mouseActivateAnswer;
  }
  void OnHelp() { ++helps; }
  struct Activation {
    CWnd* top;
    UINT hit;
    UINT message;
  };
  // Empty until the first WM_MOUSEACTIVATE arrives, which lets a test tell whether the window was
  // asked.
  std::optional<Activation> activation;
  int mouseActivateAnswer = MA_ACTIVATE;
  int helps = 0;
};

const MessageMap& StripWnd::ClassMessageMap() {
  using M = MessageMapOf<StripWnd>;
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {M::OnNcHitTest(&StripWnd::OnNcHitTest), M::OnMouseActivate(&StripWnd::OnMouseActivate),
                               M::OnCommand(ID_HELP, &StripWnd::OnHelp)});
  return map;
}

// Waits until the platform reports the window active, because a press on an inactive window would
// first ask for mouse activation. The record is then cleared, so tests see just the messages they
// cause themselves.
StripWnd* ActiveStripWindow() {
  auto* window = MakeStatusLikeWindow<StripWnd>(true);
  window->SetForegroundWindow();
  EXPECT_TRUE(fwtest::RunUntil([&] { return fwtest::PlatformState(window->GetSafeHwnd()).active; }, kDeadlineMs));
  window->heard.clear();
  return window;
}

// Gives the first match, or null if there is none. The pointer leads into the heard vector, so it
// must be used before the window records another message or the vector is cleared.
const core_test::Heard* Find(const RecordingWnd& window, UINT msg) {
  for (const auto& heard : window.heard) {
    if (heard.msg == msg) return &heard;
  }
  return nullptr;
}

TEST_F(WindowTest, ACaptionPressMovesTheWindowWithTheMouseUntilRelease) {
  StripWnd* window = ActiveStripWindow();
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  // Limits the comparison to these messages. WM_MOUSEACTIVATE and the client button messages are
  // listed so that their absence is checked too.
  const std::initializer_list<UINT> interesting{WM_NCHITTEST,    WM_MOUSEACTIVATE, WM_NCLBUTTONDOWN, WM_SYSCOMMAND,
                                                WM_NCLBUTTONUP,  WM_LBUTTONDOWN,   WM_LBUTTONUP};

  // The point counts from the window's outer corner. With the window at (100, 100) it is (150,
  // 105) on the screen, which lies above row 113 and so in the caption.
  ASSERT_TRUE(fwtest::SendMouse(hwnd, WM_LBUTTONDOWN, {50, 5}));
  EXPECT_EQ(window->Messages(interesting), (std::vector<UINT>{WM_NCHITTEST, WM_NCLBUTTONDOWN, WM_SYSCOMMAND}));
  EXPECT_EQ(PointFromLParam(Find(*window, WM_NCHITTEST)->lParam), CPoint(150, 105));
  EXPECT_EQ(Find(*window, WM_NCLBUTTONDOWN)->wParam, HTCAPTION);
  EXPECT_EQ(PointFromLParam(Find(*window, WM_NCLBUTTONDOWN)->lParam), CPoint(150, 105));
  // The move command carries the hit code in its low bits.
  EXPECT_EQ(Find(*window, WM_SYSCOMMAND)->wParam, SC_MOVE | HTCAPTION);

  // The mouse went 30 right and 20 down from the press at (50, 5). The window follows by the same
  // amount, from (100, 100) to (130, 120), and keeps its size.
  fwtest::SendMouse(hwnd, WM_MOUSEMOVE, {80, 25});
  CRect rect;
  window->GetWindowRect(&rect);
  EXPECT_EQ(rect, CRect(130, 120, 410, 170));

  window->heard.clear();
  // The window has moved under the mouse, so the pointer is back at (50, 5) relative to it, and
  // the release causes no further move.
  fwtest::SendMouse(hwnd, WM_LBUTTONUP, {50, 5});
  EXPECT_EQ(window->Messages(interesting), std::vector<UINT>{WM_NCLBUTTONUP});
  fwtest::SendMouse(hwnd, WM_MOUSEMOVE, {90, 30});  // released: no longer follows
  window->GetWindowRect(&rect);
  EXPECT_EQ(rect.TopLeft(), CPoint(130, 120));
}

TEST_F(WindowTest, ClientPressesArriveAsButtonMessagesWithClientPoints) {
  StripWnd* window = ActiveStripWindow();
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  // Row 30 lies below the 13-pixel strip, so the press counts as client. The message carries (50 -
  // 3, 30 - 3) = (47, 27), measured from the client corner.
  fwtest::SendMouse(hwnd, WM_RBUTTONDOWN, {50, 30});
  fwtest::SendMouse(hwnd, WM_RBUTTONUP, {51, 31});
  fwtest::SendMouse(hwnd, WM_LBUTTONDOWN, {10, 20});
  EXPECT_EQ(window->Messages({WM_NCLBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN}),
            (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN}));
  EXPECT_EQ(PointFromLParam(Find(*window, WM_RBUTTONDOWN)->lParam), CPoint(47, 27));  // 3-pixel frame
  // The mask picks out the one flag of interest, so other key or button flags would not matter.
  EXPECT_EQ(Find(*window, WM_RBUTTONDOWN)->wParam & MK_RBUTTON, MK_RBUTTON);
  EXPECT_EQ(PointFromLParam(Find(*window, WM_RBUTTONUP)->lParam), CPoint(48, 28));
  EXPECT_EQ(PointFromLParam(Find(*window, WM_LBUTTONDOWN)->lParam), CPoint(7, 17));
  // Ends the press, so the test does not finish with the left button held down.
  fwtest::SendMouse(hwnd, WM_LBUTTONUP, {10, 20});
}

TEST_F(WindowTest, APressOnAnInactiveWindowAsksForMouseActivation) {
  StripWnd* window = ActiveStripWindow();
  WindowHolder holder(window);
  auto* other = MakeStatusLikeWindow<CFrameWnd>(true);
  WindowHolder otherHolder(other);
  // The other window has to take the activation, or the press below would not be a press on an
  // inactive window.
  other->SetForegroundWindow();
  ASSERT_TRUE(fwtest::RunUntil([&] { return fwtest::PlatformState(other->GetSafeHwnd()).active; }, kDeadlineMs));

  // This answer both refuses the activation and swallows the press, which is why no WM_LBUTTONDOWN
  // is counted below.
  window->mouseActivateAnswer = MA_NOACTIVATEANDEAT;
  fwtest::SendMouse(window->GetSafeHwnd(), WM_LBUTTONDOWN, {50, 30});
  ASSERT_TRUE(window->activation.has_value());
  EXPECT_EQ(window->activation->top, window);
  EXPECT_EQ(window->activation->hit, HTCLIENT);
  EXPECT_EQ(window->activation->message, WM_LBUTTONDOWN);
  EXPECT_EQ(window->Count(WM_LBUTTONDOWN), 0);  // eaten

  window->mouseActivateAnswer = MA_ACTIVATE;
  // Ends the swallowed press, so that the next one counts as a new press.
  fwtest::SendMouse(window->GetSafeHwnd(), WM_LBUTTONUP, {50, 30});
  fwtest::SendMouse(window->GetSafeHwnd(), WM_LBUTTONDOWN, {50, 30});
  // Two presses were sent, but the count is 1 because the first did not get through.
  EXPECT_EQ(window->Count(WM_LBUTTONDOWN), 1);
  EXPECT_TRUE(fwtest::RunUntil([&] { return fwtest::PlatformState(window->GetSafeHwnd()).active; }, kDeadlineMs));
  fwtest::SendMouse(window->GetSafeHwnd(), WM_LBUTTONUP, {50, 30});
}

TEST_F(WindowTest, F1WithoutModifiersRaisesTheHelpCommand) {
  StripWnd* window = ActiveStripWindow();
  WindowHolder holder(window);
  // F1 with Shift or Control must not count as a request for help.
  fwtest::SendKey(window->GetSafeHwnd(), VK_F1, fwtest::kShift);
  fwtest::SendKey(window->GetSafeHwnd(), VK_F1, fwtest::kControl);
  EXPECT_EQ(window->helps, 0);
  fwtest::SendKey(window->GetSafeHwnd(), VK_F1);
  EXPECT_EQ(window->helps, 1);
}

// Shift+F10 and the Menu key ask for the window's own menu with no mouse
// point; Alt+F4 is the system menu's Close, whose default destroys.
TEST_F(WindowTest, KeysForTheContextMenuAndTheClose) {
  StripWnd* window = ActiveStripWindow();
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  fwtest::SendKey(hwnd, VK_F10);
  fwtest::SendKey(hwnd, VK_F10, fwtest::kShift);
  fwtest::SendKey(hwnd, VK_APPS);
  fwtest::SendKey(hwnd, VK_F4);
  // Of the four keys, Shift+F10 and the Menu key give one WM_CONTEXTMENU each. Plain F10 and plain
  // F4 give neither of the two messages.
  EXPECT_EQ(window->Messages({WM_CONTEXTMENU, WM_SYSCOMMAND}), (std::vector<UINT>{WM_CONTEXTMENU, WM_CONTEXTMENU}));
  for (const core_test::Heard& heard : window->heard) {
    if (heard.msg != WM_CONTEXTMENU) continue;
    EXPECT_EQ(heard.wParam, hwnd);
    EXPECT_EQ(PointFromLParam(heard.lParam), CPoint(-1, -1));
  }
  // Comes last because it destroys the window. The holder then finds no window for its handle and
  // does nothing.
  fwtest::SendKey(hwnd, VK_F4, fwtest::kAlt);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, TheDesktopsCloseRequestBecomesWmCloseWhoseDefaultDestroys) {
  // No holder is used, since the close request is expected to destroy the window.
  auto* window = MakeStatusLikeWindow<RecordingWnd>(true);
  const HWND hwnd = window->GetSafeHwnd();
  EXPECT_TRUE(fwtest::RequestClose(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));  // and the frame object deleted itself
}

// ---- Show, hide, paint ----

TEST_F(WindowTest, ShowWindowNotifiesVisibilityChangesOnly) {
  auto* window = MakeStatusLikeWindow<RecordingWnd>(false);
  WindowHolder holder(window);
  // The result is the earlier visibility, not success: hidden before the first call, shown before
  // the second and third. The second call changes nothing and so sends no WM_SHOWWINDOW.
  EXPECT_FALSE(window->ShowWindow(SW_SHOW));
  EXPECT_TRUE(window->ShowWindow(SW_SHOW));
  EXPECT_TRUE(window->ShowWindow(SW_HIDE));
  std::vector<WPARAM> shows;
  for (const auto& heard : window->heard) {
    if (heard.msg == WM_SHOWWINDOW) shows.push_back(heard.wParam);
  }
  EXPECT_EQ(shows, (std::vector<WPARAM>{TRUE, FALSE}));

  window->heard.clear();
  // Showing by way of SetWindowPos makes the window visible without sending WM_SHOWWINDOW.
  window->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  EXPECT_TRUE(window->IsWindowVisible());
  EXPECT_EQ(window->Count(WM_SHOWWINDOW), 0);
}

TEST_F(WindowTest, RestoringAMinimizedWindowAsksWhetherItMayOpen) {
  class RefusingWnd : public RecordingWnd {
   public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      if (msg == WM_QUERYOPEN) {
        // Recorded by hand, because the early return skips the WindowProc of RecordingWnd and
        // Count would miss the message.
        heard.push_back({msg, wParam, lParam});
        return mayOpen;
      }
      return RecordingWnd::WindowProc(msg, wParam, lParam);
    }
    BOOL mayOpen = FALSE;
  };
  auto* window = MakeStatusLikeWindow<RefusingWnd>(true);
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  window->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(fwtest::PlatformState(hwnd).minimized);
  window->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  // The question was asked once and answered with FALSE, so the window stays minimized. The next
  // restore asks again and does not rely on the earlier answer.
  EXPECT_EQ(window->Count(WM_QUERYOPEN), 1);
  EXPECT_TRUE(fwtest::PlatformState(hwnd).minimized);
  window->mayOpen = TRUE;
  window->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(window->Count(WM_QUERYOPEN), 2);
  EXPECT_FALSE(fwtest::PlatformState(hwnd).minimized);
}

TEST_F(WindowTest, InvalidateErasesWithTheWindowColourThenPaintsOnlyWhileShown) {
  fwtest::SetSysColorOverride(COLOR_WINDOW, RGB(10, 20, 30));
  auto* window = MakeStatusLikeWindow<RecordingWnd>(false);
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  // A hidden window has a client image as well. The red square shows later whether an erase has
  // taken place.
  CClientDC(window).FillSolidRect(CRect(0, 0, 10, 10), RGB(255, 0, 0));

  window->Invalidate(TRUE);
  // The marker is posted after the invalidation. Once it arrives, the loop has run, so the missing
  // WM_PAINT is not just a matter of too little time.
  window->PostMessage(WM_MARKER);
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->Count(WM_MARKER) == 1; }, kDeadlineMs));
  EXPECT_EQ(window->Count(WM_PAINT), 0);  // hidden: nothing painted yet
  EXPECT_EQ(fwtest::WindowPixel(hwnd, 5, 5), RGB(255, 0, 0));

  window->ShowWindow(SW_SHOW);
  // The invalidation was kept while the window was hidden and is carried out now, although nothing
  // invalidated the window again.
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->Count(WM_PAINT) == 1; }, kDeadlineMs));
  EXPECT_EQ(window->Messages({WM_ERASEBKGND, WM_PAINT}), (std::vector<UINT>{WM_ERASEBKGND, WM_PAINT}));
  EXPECT_EQ(fwtest::WindowPixel(hwnd, 5, 5), RGB(10, 20, 30));

  window->heard.clear();
  // FALSE asks for no erase. UpdateWindow paints at once, so the check needs no turn of the loop.
  window->Invalidate(FALSE);
  window->UpdateWindow();
  EXPECT_EQ(window->Messages({WM_ERASEBKGND, WM_PAINT}), std::vector<UINT>{WM_PAINT});
}

// ---- Application ----

TEST_F(WindowTest, ApplicationActivationChangesReachEveryTopLevelWindow) {
  auto* shown = MakeStatusLikeWindow<RecordingWnd>(true);
  WindowHolder shownHolder(shown);
  auto* hidden = MakeStatusLikeWindow<RecordingWnd>(false);
  WindowHolder hiddenHolder(hidden);
  shown->SetForegroundWindow();
  ASSERT_TRUE(fwtest::RunUntil([&] { return fwtest::PlatformState(shown->GetSafeHwnd()).active; }, kDeadlineMs));
  // Drops the messages caused by the real activation, so that the reports below come from the
  // emitted signals alone.
  shown->heard.clear();
  hidden->heard.clear();
  // The desktop's report, as Qt hands it on (the offscreen platform never
  // deactivates an application by itself).
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);  // no change: not repeated
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  for (RecordingWnd* window : {shown, hidden}) {
    std::vector<WPARAM> reports;
    for (const auto& heard : window->heard) {
      if (heard.msg == WM_ACTIVATEAPP) reports.push_back(heard.wParam);
    }
    // The repeated inactive report has left no trace, and the hidden window heard the same two
    // changes as the shown one.
    EXPECT_EQ(reports, (std::vector<WPARAM>{FALSE, TRUE}));
  }
}

TEST_F(WindowTest, EndOfSessionDestroysOnlyTheMainWindow) {
  CWinApp app("Kestravon Test");
  auto* main = MakeStatusLikeWindow<RecordingWnd>(false);
  auto* other = MakeStatusLikeWindow<RecordingWnd>(false);
  // Only the other window gets a holder, because the main window is destroyed by the test.
  WindowHolder otherHolder(other);
  const HWND mainHwnd = main->GetSafeHwnd();
  app.m_pMainWnd = main;
  EXPECT_EQ(AfxGetMainWnd(), main);

  // FALSE means that the session goes on after all, so even the main window must survive it.
  main->SendMessage(WM_ENDSESSION, FALSE, 0);
  other->SendMessage(WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(IsWindow(mainHwnd));
  EXPECT_TRUE(other->IsWindow());
  main->SendMessage(WM_ENDSESSION, TRUE, 0);
  EXPECT_FALSE(IsWindow(mainHwnd));
  // The main window pointer is cleared along with the window and does not dangle.
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  // The loop was not running: later nested loops still run.
  other->PostMessage(WM_MARKER);
  EXPECT_TRUE(fwtest::RunUntil([&] { return other->Count(WM_MARKER) == 1; }, kDeadlineMs));
}

TEST_F(WindowTest, TitledTopLevelWindowsAreFoundByTitleIgnoringCase) {
  std::string dir = (std::filesystem::temp_directory_path() / "kv-core-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer of the
  // right length, which data() gives.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  // The text is copied because the pointer from getenv may become invalid once the variable is
  // changed. Whether it was set at all is still read from previous, since unset and empty are
  // different states.
  const std::string saved = previous ? previous : "";
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // The variable is changed first, so that whatever the framework does from this reset on finds
  // the private directory.
  fwtest::Reset();

  auto* window = new CFrameWnd;
  ASSERT_TRUE(window->Create(nullptr, "Core Test Window", WS_POPUP, CRect(0, 0, 50, 20)));
  const HWND hwnd = window->GetSafeHwnd();
  EXPECT_EQ(FindWindow(nullptr, "core TEST window"), hwnd);
  window->SetWindowText("Renamed Core Window");
  // After the rename the old title must be gone, not merely joined by the new one.
  EXPECT_EQ(FindWindow(nullptr, "Core Test Window"), 0u);
  EXPECT_EQ(FindWindow(nullptr, "renamed core window"), hwnd);
  window->DestroyWindow();
  EXPECT_EQ(FindWindow(nullptr, "renamed core window"), 0u);

  // Reset runs while the variable still names the private directory. The old value comes back
  // after that, and the directory is removed last.
  fwtest::Reset();
  if (previous) {
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
