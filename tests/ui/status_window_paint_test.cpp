// The status window's image: layout numbers and buttons, the pixels of the
// caption strip, text panel and frame lines, the panel colours against the
// window colour, the caption title, one or two status lines (and what a
// screen reader reads of them and of the buttons), and the status picture's
// series, shared counter and place.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/testing.h"
#include "status/status_record.h"
#include "tests/ui/monitor_fixture.h"
#include "ui/status_window_paint.h"

namespace {

using uitest::FillClient;
using uitest::Pixels;

constexpr COLORREF kWindow = RGB(10, 200, 30);  // no component 255 or 128
constexpr COLORREF kWindowText = RGB(0, 0, 0);
constexpr COLORREF kCaption = RGB(0, 0, 170);
constexpr COLORREF kCaptionText = RGB(255, 255, 0);
constexpr COLORREF kInactiveCaption = RGB(90, 90, 90);
constexpr COLORREF kInactiveCaptionText = RGB(200, 200, 200);
// A pixel that still shows this colour after a paint was left alone by it, so it must differ from
// the other colours a test expects. A Probe with this colour asserts that nothing was drawn there.
constexpr COLORREF kMarker = RGB(1, 254, 3);  // what nothing paints
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kDarkGrey = RGB(128, 128, 128);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class PaintTest : public uitest::MonitorTest {
 protected:
  void SetUp() override {
    // The window has to exist first. It was made under other colours, so each test draws again
    // before it reads a pixel.
    MonitorTest::SetUp();
    fwtest::SetSysColorOverride(COLOR_WINDOW, kWindow);
    fwtest::SetSysColorOverride(COLOR_WINDOWTEXT, kWindowText);
    fwtest::SetSysColorOverride(COLOR_ACTIVECAPTION, kCaption);
    fwtest::SetSysColorOverride(COLOR_CAPTIONTEXT, kCaptionText);
    fwtest::SetSysColorOverride(COLOR_INACTIVECAPTION, kInactiveCaption);
    fwtest::SetSysColorOverride(COLOR_INACTIVECAPTIONTEXT, kInactiveCaptionText);
  }
  HWND Hwnd() const { return m_monitor.hwnd(); }
  COLORREF At(int x, int y) const { return fwtest::WindowPixel(Hwnd(), x, y); }
  // Paints once over a client image filled with the marker, so that every
  // pixel the paint leaves alone shows the marker.
  void PaintOverMarker() {
    // Runs a paint that is still pending, so that its background erase cannot wipe the marker once
    // the client is filled.
    Window()->UpdateWindow();
    FillClient(Window(), kMarker);
    Window()->OnPaint();
  }
  // Takes the status lock itself; callers call it before their own locked block, not inside it.
  void SetLines(const char* line1, const char* line2) {
    std::lock_guard lock(g_statusLock);
    g_strStatusLine1 = line1;
    g_strStatusLine2 = line2;
  }
  // The client area resized to `height` rows and the layout taken again.
  void SetClientHeight(int height) {
    CRect rect;
    Window()->GetWindowRect(&rect);
    // The frame adds 6 rows to the client height: 45 client rows need a window of 51. Position and
    // width stay as they were.
    Window()->MoveWindow(rect.left, rect.top, rect.Width(), height + 6);
    // Called directly because the tests read the layout members straight afterwards.
    Window()->ComputeLayout();
  }
};

// The numbers depend on each other: 44 client rows less a body top of 13 leave a body height of
// 31, and m_nButtonsRight (273) is the exclusive right edge of the close button, which leaves
// column 273 to the ring.
TEST_F(PaintTest, LayoutAndButtonsAtTheDefaultSize) {
  CMonitorWnd* w = Window();
  EXPECT_EQ(w->m_rcClient, CRect(0, 0, 274, 44));
  EXPECT_EQ(w->m_nBodyLeft, 0);
  EXPECT_EQ(w->m_nBodyTop, 13);
  EXPECT_EQ(w->m_nBodyHeight, 31);
  EXPECT_EQ(w->m_nButtonsRight, 273);

  CRect frame;
  CRect client;
  w->GetWindowRect(&frame);
  w->GetClientRect(&client);
  // Screen position of client pixel (0, 0). Half the difference between frame and client is one
  // border, which holds because the borders are equal on opposite sides: 6 surplus rows give 3
  // above the client.
  const CPoint origin(frame.left + (frame.Width() - client.Width()) / 2,
                      frame.top + (frame.Height() - client.Height()) / 2);
  // Expected places in client pixels: each button is 13 wide and 11 high, with one free column
  // between neighbours (245 and 259).
  const struct {
    CBitmapButton* button;
    UINT id;
    CRect rect;
  } buttons[] = {{&w->m_btnManager, IDC_BTN_MANAGER, CRect(232, 2, 245, 13)},
                 {&w->m_btnMinimize, IDC_BTN_MINIMIZE, CRect(246, 2, 259, 13)},
                 {&w->m_btnClose, IDC_BTN_CLOSE, CRect(260, 2, 273, 13)}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.id);
    // Fatal, because the checks below ask the button's window for its id, parent, style and place.
    ASSERT_TRUE(b.button->IsWindow());
    EXPECT_EQ(b.button->GetDlgCtrlID(), b.id);
    EXPECT_EQ(b.button->GetParent(), w);
    EXPECT_NE(b.button->GetStyle() & WS_VISIBLE, 0u);
    CRect rect;
    b.button->GetWindowRect(&rect);
    // GetWindowRect answers in screen coordinates, so the origin is taken off each edge before the
    // comparison.
    EXPECT_EQ(CRect(rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y), b.rect);
  }
}

// One expected pixel of the client image; `what` names the part in the failure message.
struct Probe {
  int x;
  int y;
  COLORREF colour;
  const char* what;
};

// Window colour kWindow: highlight white, shadow dark grey.
const Probe kDefaultImage[] = {
    {1, 1, kCaption, "strip, left end"},
    {2, 11, kCaption, "strip, left of the title"},
    {231, 1, kCaption, "strip, last column before the buttons"},
    {231, 11, kCaption, "strip, last column before the buttons"},
    {232, 1, kCaption, "strip row 1 above the buttons"},
    {272, 1, kCaption, "strip row 1, right end"},
    {273, 1, kWindow, "ring, right column"},
    {245, 2, kCaption, "gap between the first two buttons"},
    {245, 11, kCaption, "gap between the first two buttons"},
    {259, 2, kCaption, "gap between the last two buttons"},
    {259, 11, kCaption, "gap between the last two buttons"},
    {232, 2, kWhite, "manager button top edge"},
    {243, 2, kWhite, "manager button top edge, end"},
    {244, 2, kMarker, "manager button face"},
    {238, 7, kMarker, "manager button face"},
    {246, 2, kWhite, "minimise button top edge"},
    {257, 2, kWhite, "minimise button top edge, end"},
    {258, 2, kMarker, "minimise button face"},
    {260, 2, kWhite, "close button top edge"},
    {271, 2, kWhite, "close button top edge, end"},
    {271, 3, kDarkGrey, "close button inner right edge"},
    {271, 11, kDarkGrey, "close button inner right edge, end"},
    {270, 11, kMarker, "close button face"},
    {272, 2, kBlack, "close button outer right edge"},
    {272, 11, kBlack, "close button outer right edge"},
    {1, 12, kWindow, "separator under the strip"},
    {150, 12, kWindow, "separator under the strip"},
    {260, 12, kWindow, "separator over the close button's bottom edge"},
    {273, 12, kWindow, "separator, last column"},
    {0, 0, kWindow, "ring"},
    {0, 30, kWindow, "ring"},
    {150, 0, kWindow, "ring"},
    {150, 43, kWindow, "ring"},
    {273, 43, kWindow, "ring"},
    {1, 13, kWindow, "picture margin, top"},
    {32, 13, kWindow, "picture margin, top, end"},
    {1, 42, kWindow, "picture margin, left"},
    {20, 41, kWindow, "picture margin, bottom"},
    {32, 42, kWindow, "picture margin, bottom, end"},
    {2, 14, kMarker, "picture area"},
    {30, 40, kMarker, "picture area"},
    {31, 20, kMarker, "between picture and panel"},
    {32, 20, kMarker, "between picture and panel"},
    {33, 13, kDarkGrey, "panel shadow, top row"},
    {272, 13, kDarkGrey, "panel shadow, top row, end"},
    {33, 14, kDarkGrey, "panel shadow, second row"},
    {271, 14, kDarkGrey, "panel shadow wins over the highlight"},
    {272, 14, kWhite, "panel highlight, right edge"},
    {271, 15, kWhite, "panel highlight, inner right edge"},
    {33, 42, kDarkGrey, "panel shadow, left column"},
    {34, 41, kDarkGrey, "panel shadow, second column"},
    {34, 42, kWhite, "panel highlight, bottom row"},
    {35, 41, kWhite, "panel highlight, inner bottom row"},
    {100, 41, kWhite, "panel highlight"},
    {272, 42, kWhite, "panel highlight, corner"},
    {150, 25, kMarker, "panel inside"},
    {270, 40, kMarker, "panel inside"},
};

// The probes sit on both sides of each boundary, so a shift of one pixel shows. They also fix the
// drawing order: the separator covers the bottom edge of the buttons at row 12, and the panel's
// shadow wins over its highlight at (271, 14). The picture area and the inside of the panel keep
// the marker, since a paint does not fill them; the status line tests therefore fill the panel
// themselves.
TEST_F(PaintTest, DefaultImageHasTheStripPanelAndLines) {
  PaintOverMarker();
  for (const Probe& p : kDefaultImage) {
    EXPECT_EQ(At(p.x, p.y), p.colour) << p.what << " at (" << p.x << ", " << p.y << ")";
  }
}

// A window colour and the two edge colours the panel must then use.
struct PanelColours {
  COLORREF window;
  COLORREF highlight;
  COLORREF shadow;
};

class PanelColourTest : public PaintTest, public ::testing::WithParamInterface<PanelColours> {};

TEST_P(PanelColourTest, HighlightAndShadowStayVisible) {
  // Replaces the colour set in SetUp before the paint, so the edge colours must be worked out from
  // the current window colour and not kept from an earlier one.
  fwtest::SetSysColorOverride(COLOR_WINDOW, GetParam().window);
  PaintOverMarker();
  // One pixel from each side of the panel: bottom and right carry the highlight, top and left the
  // shadow. The ring at (0, 0) shows the window colour itself.
  EXPECT_EQ(At(100, 42), GetParam().highlight);
  EXPECT_EQ(At(272, 30), GetParam().highlight);
  EXPECT_EQ(At(100, 13), GetParam().shadow);
  EXPECT_EQ(At(33, 30), GetParam().shadow);
  EXPECT_EQ(At(0, 0), GetParam().window);
}

// A component of 255 turns the highlight from white to light grey, and a component of 128 turns
// the shadow from dark grey to light grey. One component is enough: RGB(0, 128, 255) is neither
// white nor grey, yet changes both. Black has neither value and keeps the usual pair.
INSTANTIATE_TEST_SUITE_P(WindowColours, PanelColourTest,
                         ::testing::Values(PanelColours{kWhite, kLightGrey, kDarkGrey},
                                           PanelColours{RGB(128, 128, 128), kWhite, kLightGrey},
                                           PanelColours{kBlack, kWhite, kDarkGrey},
                                           PanelColours{RGB(0, 128, 255), kLightGrey, kLightGrey}));

TEST_F(PaintTest, InactiveCaptionUsesTheInactiveColours) {
  // The strip is drawn directly, with no paint between. Going back to TRUE afterwards shows that
  // both the fill and m_crCaptionText follow the argument on every call.
  Window()->DrawCaptionStrip(FALSE);
  EXPECT_EQ(At(1, 1), kInactiveCaption);
  EXPECT_EQ(Window()->m_crCaptionText, kInactiveCaptionText);
  Window()->DrawCaptionStrip(TRUE);
  EXPECT_EQ(At(1, 1), kCaption);
  EXPECT_EQ(Window()->m_crCaptionText, kCaptionText);
}

// The login state, mode and server name put into the window, and the whole title expected from
// them.
struct TitleCase {
  const char* name;
  BOOL bLoggedIn;
  std::uint16_t nServerMode;
  const char* serverName;
  const char* title;
};

class CaptionTitleTest : public PaintTest, public ::testing::WithParamInterface<TitleCase> {};

// The strip as drawn equals the expected title drawn on a plain strip.
TEST_P(CaptionTitleTest, TitleNamesTheServerOnlyInServerMode) {
  CMonitorWnd* w = Window();
  w->m_bLoggedIn = GetParam().bLoggedIn;
  w->m_nServerMode = GetParam().nServerMode;
  std::snprintf(w->m_szServerName, sizeof w->m_szServerName, "%s", GetParam().serverName);
  // Columns 1 to 231 and rows 1 to 11: the strip without the buttons, which start at column 232,
  // and without the separator in row 12.
  const CRect strip(1, 1, 232, 12);

  w->DrawCaptionStrip(TRUE);
  // Copied before the expected title is drawn, because both drawings use the same pixels of the
  // window.
  const std::vector<COLORREF> drawn = Pixels(Hwnd(), strip);

  CClientDC dc(w);
  // Covers the window's own title, so that none of its pixels remain to make the comparison pass.
  // Font, text colour and transparent background then match the window's, since the images must
  // agree pixel for pixel.
  dc.FillSolidRect(strip, kCaption);
  dc.SelectObject(&w->m_fontCaption);
  dc.SetTextColor(kCaptionText);
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(5, 2, GetParam().title);
  EXPECT_EQ(drawn, Pixels(Hwnd(), strip));
}

// The server part is the name up to its first dot, in capitals: "alpha.example" gives ALPHA, and
// "Gamma", which has no dot, is used whole. It needs both a login and a mode other than 0; modes 1
// and 2 give the same form.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionTitleTest,
    ::testing::Values(TitleCase{"TwoWords", TRUE, 1, "alpha.example", "Orvel Kestravon Server - ALPHA"},
                      TitleCase{"NoDot", TRUE, 2, "Gamma", "Orvel Kestravon Server - GAMMA"},
                      TitleCase{"ModeZero", TRUE, 0, "alpha.example", "Orvel Kestravon Server"},
                      TitleCase{"NotLoggedIn", FALSE, 1, "alpha.example", "Orvel Kestravon Server"}),
    [](const ::testing::TestParamInfo<TitleCase>& param) { return std::string(param.param.name); });

// `set` is a plain function pointer, so the cases can use only lambdas without captures. It runs
// with the status lock held and must not take the lock itself.
struct LinesCase {
  const char* name;
  void (*set)();
  bool faxFailedHeld;
  bool oneLine;
};

class StatusLinesTest : public PaintTest, public ::testing::WithParamInterface<LinesCase> {};

// The panel as painted equals the expected lines drawn on a plain panel.
TEST_P(StatusLinesTest, OneCentredLineInTheQuietStates) {
  CMonitorWnd* w = Window();
  SetLines("First line", "Page 2 of 5");
  {
    std::lock_guard lock(g_statusLock);
    GetParam().set();
  }
  // A value other than 0 marks the fax-failed notice as held. No timer is started behind it, so
  // the test puts it back to 0 at the end.
  w->m_nFaxFailedTimer = GetParam().faxFailedHeld ? IDT_FAX_FAILED : 0;
  // The panel without its two-pixel edges: shadow in columns 33 and 34 and rows 13 and 14,
  // highlight in columns 271 and 272 and rows 41 and 42.
  const CRect inside(35, 15, 271, 41);
  CClientDC dc(w);

  // OnPaint leaves this background alone, so it is filled here and again before the expected text;
  // both images then start from the same pixels.
  dc.FillSolidRect(inside, kWindow);
  w->OnPaint();
  const std::vector<COLORREF> painted = Pixels(Hwnd(), inside);

  dc.FillSolidRect(inside, kWindow);
  dc.SelectObject(&w->m_fontStatus);
  dc.SetTextColor(kWindowText);
  dc.SetBkMode(TRANSPARENT);
  // A single line stands at row 26, between the rows 19 and 30 used for two lines. The second line
  // stays in the record but must be neither drawn nor read.
  if (GetParam().oneLine) {
    dc.TextOut(50, 26, "First line");
  } else {
    dc.TextOut(50, 19, "First line");
    dc.TextOut(50, 30, "Page 2 of 5");
  }
  EXPECT_EQ(painted, Pixels(Hwnd(), inside));
  // A screen reader reads the lines drawn.
  EXPECT_EQ(fwtest::ReadAccessible(Hwnd()).description,
            GetParam().oneLine ? "First line" : "First line\nPage 2 of 5");
  w->m_nFaxFailedTimer = 0;
}

// Each case sets one flag over the neutral record. The last one repeats Idle with the notice held,
// which brings the second line back.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLinesTest,
    ::testing::Values(LinesCase{"Initializing", [] { g_bInitializing = TRUE; }, false, true},
                      LinesCase{"Idle", [] { g_bIdle = TRUE; }, false, true},
                      LinesCase{"Downloading", [] { g_bDownloading = TRUE; }, false, true},
                      LinesCase{"PrintingWithoutPages", [] { g_bPrinting3 = TRUE; }, false, true},
                      LinesCase{"Printing", [] { g_bPrinting1 = TRUE; }, false, false},
                      LinesCase{"Attention", [] { g_bAttention = TRUE; }, false, false},
                      LinesCase{"IdleWhileFaxFailedHeld", [] { g_bIdle = TRUE; }, true, false}),
    [](const ::testing::TestParamInfo<LinesCase>& param) { return std::string(param.param.name); });

// What the window shows of a composed record, as drawn and read by a screen
// reader: an activity over a severity, a severity over idle and downloading
// (on the one line of those states), and both lines while the fax-failed
// notice is held.
struct ShownCase {
  const char* name;
  void (*set)();
  const char* shown;
};

class ShownStatusTest : public PaintTest, public ::testing::WithParamInterface<ShownCase> {
 protected:
  // The job name, page total and open tray are cleared as well, because they appear in the
  // composed texts and would carry over into the next case.
  static void ResetRecord() {
    std::lock_guard lock(g_statusLock);
    CMonitorWnd::ResetStatus();
    g_szJobName[0] = '\0';
    g_nTotalPages = 0;
    g_nOpenTray = 0;
  }
  void TearDown() override {
    // The fax-failed case can leave the notice held with its timer running. It is stopped while
    // the window still exists, which means before the base class destroys it.
    Window()->KillTimer(IDT_FAX_FAILED);
    Window()->m_nFaxFailedTimer = 0;
    ResetRecord();
    PaintTest::TearDown();
  }
};

TEST_P(ShownStatusTest, ComposedLinesAsTheWindowDrawsThem) {
  ResetRecord();
  {
    std::lock_guard lock(g_statusLock);
    std::snprintf(g_szJobName, sizeof g_szJobName, "Quote");
    // The case fills in the record first, since ComposeStatusText builds the lines from what it
    // finds there. Both steps run under one hold of the lock.
    GetParam().set();
    Window()->ComposeStatusText();
  }
  Window()->OnPaint();
  EXPECT_EQ(fwtest::ReadAccessible(Hwnd()).description, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownStatusTest,
    ::testing::Values(ShownCase{"PaperOutWhileIdle",
                                [] {
                                  g_bIdle = TRUE;
                                  g_bAttention = TRUE;
                                  // Idle has room for one line, so the severity text takes the
                                  // place of the idle text.
                                  g_nStatusCode = SC_PAPER_OUT;
                                },
                                "Attention:  Printer is out of paper."},
                      ShownCase{"FaxFailedWhileIdle",
                                [] {
                                  g_bIdle = TRUE;
                                  g_bAttention = TRUE;
                                  // Two lines are shown although the window is idle, because this
                                  // code puts the fax-failed notice in force. The first line
                                  // contains the job name set by the test.
                                  g_nStatusCode = SC_FAX_FAILED;
                                },
                                "Attention:  Fax Quote failed.\nSee Send Fax Manager."},
                      ShownCase{"CassetteOpenWhileDownloading",
                                [] {
                                  g_bDownloading = TRUE;
                                  g_bWarning = TRUE;
                                  g_nStatusCode = SC_CASSETTE_OPEN;
                                  g_nOpenTray = 2;
                                },
                                "Warning:  Tray number 2 - Cassette is open."},
                      ShownCase{"SeverityWithoutTextsWhileIdle",
                                [] {
                                  g_bIdle = TRUE;
                                  // No status code is set, so the severity has no text to show and
                                  // the idle line stays, including its two trailing spaces.
                                  g_bWarning = TRUE;
                                },
                                "Idle...  "},
                      ShownCase{"PaperOutWhilePrinting",
                                [] {
                                  g_bPrinting1 = TRUE;
                                  g_nTotalPages = 3;
                                  g_bAttention = TRUE;
                                  // The activity wins here: the paper-out text does not appear
                                  // while a job prints.
                                  g_nStatusCode = SC_PAPER_OUT;
                                },
                                "Printing... Quote\nPage 1 of 3"}),
    [](const ::testing::TestParamInfo<ShownCase>& param) { return std::string(param.param.name); });

// A job without a page total has no second line to read.
TEST_F(PaintTest, AnEmptySecondLineIsNotRead) {
  SetLines("Printing... Report", "");
  {
    std::lock_guard lock(g_statusLock);
    // Printing is a state with two lines, so it is the empty text, not the state, that drops the
    // second one. The description must not end in a line break either.
    g_bPrinting1 = TRUE;
  }
  Window()->OnPaint();
  EXPECT_EQ(fwtest::ReadAccessible(Hwnd()).description, "Printing... Report");
}

TEST_F(PaintTest, ScreenReaderFindsTheWindowAndItsButtonsByName) {
  const fwtest::AccessibleView view = fwtest::ReadAccessible(Hwnd());
  EXPECT_TRUE(view.window);
  // The title without a server part, as in the NotLoggedIn case.
  EXPECT_EQ(view.name, "Orvel Kestravon Server");
  EXPECT_EQ(view.children, (std::vector<fwtest::AccessibleChild>{
                               {"Go To Manager", true}, {"Minimize", true}, {"Close", true}}));
}

// For one client height, the body top and the picture's place, with right and bottom exclusive.
struct PictureArea {
  int clientHeight;
  int bodyTop;
  CRect picture;
};

class PictureAreaTest : public PaintTest, public ::testing::WithParamInterface<PictureArea> {};

TEST_P(PictureAreaTest, PictureFills29By28BelowTheStrip) {
  SetClientHeight(GetParam().clientHeight);
  EXPECT_EQ(Window()->m_nBodyTop, GetParam().bodyTop);
  EXPECT_EQ(Window()->m_nBodyHeight, GetParam().clientHeight - GetParam().bodyTop);
  {
    std::lock_guard lock(g_statusLock);
    // Gives the tick a series to draw.
    g_bIdle = TRUE;
  }
  FillClient(Window(), kMarker);
  Window()->DrawStatusPicture(1);

  const CRect& r = GetParam().picture;
  // The picture must cover its whole rectangle; one pixel still showing the marker fails the test.
  for (const COLORREF pixel : Pixels(Hwnd(), r)) ASSERT_NE(pixel, kMarker);
  // The one-pixel border around the picture must keep the marker, which shows that the picture
  // does not spill over. Right and bottom are exclusive, hence the -1 for the last column and row.
  const CRect around(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
  for (int x = around.left; x < around.right; ++x) {
    EXPECT_EQ(At(x, around.top), kMarker) << x;
    EXPECT_EQ(At(x, around.bottom - 1), kMarker) << x;
  }
  for (int y = around.top; y < around.bottom; ++y) {
    EXPECT_EQ(At(around.left, y), kMarker) << y;
    EXPECT_EQ(At(around.right - 1, y), kMarker) << y;
  }
}

// The extra row of a 45-row client goes to the strip: the body top moves from 13 to 14, the body
// height stays 31, and the picture moves down one row with its size unchanged.
INSTANTIATE_TEST_SUITE_P(ClientHeights, PictureAreaTest,
                         ::testing::Values(PictureArea{44, 13, CRect(2, 14, 31, 42)},
                                           PictureArea{45, 14, CRect(2, 15, 31, 43)}));

TEST_F(PaintTest, RepaintLeavesThePictureAreaBlankUntilTheNextTick) {
  // UpdateWindow paints only a visible window. The messages caused by showing it are handled
  // before the picture is drawn, so that a late paint cannot erase it.
  Window()->ShowWindow(SW_SHOWNORMAL);
  fwtest::Pump(30);
  {
    std::lock_guard lock(g_statusLock);
    g_bIdle = TRUE;
  }
  Window()->DrawStatusPicture(1);
  // Without this check the last comparison would also pass if no picture had been drawn at all.
  ASSERT_NE(Pixels(Hwnd(), CRect(2, 14, 31, 42)), std::vector<COLORREF>(29 * 28, kWindow));
  // TRUE asks for the background to be erased, which wipes the picture; the paint that follows
  // does not draw it again.
  Window()->Invalidate(TRUE);
  Window()->UpdateWindow();
  EXPECT_EQ(Pixels(Hwnd(), CRect(2, 14, 31, 42)), std::vector<COLORREF>(29 * 28, kWindow));
}

// ---- Which picture a tick draws ----

constexpr UINT kAllPictures[] = {11, 12, 21, 22, 31, 41, 42, 43, 44, 45, 46, 47, 51, 52, 53, 54, 55, 56, 57,
                                 61, 62, 63, 64, 65, 66, 67, 71, 72, 73, 74, 75, 76, 77, 213, 214};

class PictureTest : public PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    CClientDC dc(Window());
    for (const UINT number : kAllPictures) {
      CBitmap picture;
      // A failure here ends SetUp, and the test body is then skipped, so no case runs with an
      // incomplete map.
      ASSERT_TRUE(picture.LoadBitmap(number)) << number;
      // Scales the 32 by 32 source into the same 29 by 28 area that the window uses, so the pixels
      // kept here can be compared directly with those of a tick.
      dc.StretchBitmap(picture, CRect(0, 0, 32, 32), kArea);
      m_pictures[number] = Pixels(Hwnd(), kArea);
    }
  }
  // One animation tick; true when it drew picture `number` in its place.
  // Some pictures are the same (the unit alone ends several series), so the
  // cases name frames that tell their series from the others.
  bool TickShows(int frameCount, UINT number) {
    // Removes the picture of the tick before; otherwise a tick that draws nothing could pass for
    // one that repeats it.
    FillClient(Window(), kMarker);
    Window()->DrawStatusPicture(frameCount);
    // at() throws for a number that is not in kAllPictures, so a new case may need its picture
    // added there.
    return Pixels(Hwnd(), kArea) == m_pictures.at(number);
  }
  // Clears the listed flags before setting those given, so a call replaces the selection of the
  // call before; an empty list selects no series.
  static void SetFlags(const std::vector<BOOL*>& flags) {
    std::lock_guard lock(g_statusLock);
    for (BOOL* flag : {&g_bWarning, &g_bAttention, &g_bIdle, &g_bDownloading, &g_bDeviceScan, &g_bHostScan,
                       &g_bPrinting1, &g_bPrinting2, &g_bPrinting3, &g_bSending, &g_bReceiving, &g_bPhoning,
                       &g_bNewFax}) {
      *flag = FALSE;
    }
    for (BOOL* flag : flags) *flag = TRUE;
  }

  static constexpr CRect kArea{2, 14, 31, 42};
  std::map<UINT, std::vector<COLORREF>> m_pictures;
};

// frameBefore and frameAfter are the values of the shared counter around one tick, and `picture`
// is the one that tick must draw.
struct SeriesCase {
  const char* name;
  std::vector<BOOL*> flags;
  int frameCount;
  int frameBefore;
  UINT picture;
  int frameAfter;
};

class PictureSeriesTest : public PictureTest, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(PictureSeriesTest, LastMatchingRuleChoosesTheSeries) {
  SetFlags(GetParam().flags);
  // The counter is global and outlives a change of series, so each case sets its own starting
  // value.
  g_nPictureFrame = GetParam().frameBefore;
  EXPECT_TRUE(TickShows(GetParam().frameCount, GetParam().picture));
  EXPECT_EQ(g_nPictureFrame, GetParam().frameAfter);
}

// A counter at or above the frame count goes back to 0, the picture is the first of the series
// plus the counter, and the counter then rises by one. DeviceScan at 3 draws 41 + 3 = 44 and
// leaves 4. It is a reset, not a remainder: LongToShort at 5 with two frames draws 11, where 5 % 2
// would give 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureSeriesTest,
    ::testing::Values(
        SeriesCase{"Idle", {&g_bIdle}, 1, 0, 31, 1},
        SeriesCase{"IdleEveryTick", {&g_bIdle}, 1, 1, 31, 1},
        SeriesCase{"NewFaxFirst", {&g_bIdle, &g_bNewFax}, 2, 0, 213, 1},
        SeriesCase{"NewFaxSecond", {&g_bIdle, &g_bNewFax}, 2, 1, 214, 2},
        SeriesCase{"NewFaxWraps", {&g_bIdle, &g_bNewFax}, 2, 2, 213, 1},
        SeriesCase{"NewFaxOnlyWhenNothingElse", {&g_bIdle, &g_bNewFax, &g_bPrinting1}, 7, 0, 51, 1},
        SeriesCase{"Downloading", {&g_bDownloading}, 1, 0, 31, 1},
        SeriesCase{"Phoning", {&g_bPhoning}, 1, 0, 31, 1},
        SeriesCase{"DeviceScan", {&g_bDeviceScan}, 7, 3, 44, 4},
        SeriesCase{"HostScan", {&g_bHostScan}, 7, 0, 41, 1},
        SeriesCase{"Printing1", {&g_bPrinting1}, 7, 0, 51, 1},
        SeriesCase{"Printing2LastFrame", {&g_bPrinting2}, 7, 6, 57, 7},
        SeriesCase{"Printing3", {&g_bPrinting3}, 7, 2, 53, 3},
        SeriesCase{"PrintingBeatsScanning", {&g_bHostScan, &g_bPrinting1}, 7, 1, 52, 2},
        SeriesCase{"Sending", {&g_bSending}, 7, 2, 63, 3},
        SeriesCase{"SendingBeatsPrinting", {&g_bPrinting1, &g_bSending}, 7, 0, 61, 1},
        SeriesCase{"ReceivingBeatsSending", {&g_bSending, &g_bReceiving}, 7, 2, 73, 3},
        SeriesCase{"WarningBeatsActivity", {&g_bReceiving, &g_bWarning}, 2, 0, 11, 1},
        SeriesCase{"AttentionBeatsWarning", {&g_bWarning, &g_bAttention}, 2, 0, 21, 1},
        SeriesCase{"AttentionSecondFrame", {&g_bAttention}, 2, 1, 22, 2},
        // The counter is shared: from a 7-frame series at 5 to a 2-frame one
        // shows frame 0; from a 2-frame one at 1 to a 7-frame one, frame 1.
        SeriesCase{"LongToShort", {&g_bWarning}, 2, 5, 11, 1},
        SeriesCase{"ShortToLong", {&g_bPrinting1}, 7, 1, 52, 2},
        SeriesCase{"FrameCountZeroActsAsOne", {&g_bIdle}, 0, 3, 31, 1}),
    [](const ::testing::TestParamInfo<SeriesCase>& param) { return std::string(param.param.name); });

TEST_F(PictureTest, PrintingCyclesThroughItsSevenFrames) {
  SetFlags({&g_bPrinting1});
  // The counter is not set here, so the first 51 relies on it starting at 0. After 57 it stands at
  // 7, which is no longer below the frame count, and the series begins again.
  for (const UINT number : {51, 52, 53, 54, 55, 56, 57, 51, 52}) EXPECT_TRUE(TickShows(7, number)) << number;
}

// While a new job's monitor starts, the record selects no series: the
// series shown last goes on.
TEST_F(PictureTest, NoSeriesKeepsTheLastOne) {
  SetFlags({&g_bPrinting1});
  g_nPictureFrame = 2;
  // Fatal, because the ticks below only mean something once this series has been shown.
  ASSERT_TRUE(TickShows(7, 53));
  SetFlags({});
  // With no flag set, the counter goes on from 3 in the series that starts at 51, giving 54 and
  // then 55.
  EXPECT_TRUE(TickShows(7, 54));
  EXPECT_TRUE(TickShows(7, 55));
}

TEST_F(PictureTest, MissingPictureDrawsNothingAndStillCounts) {
  SetFlags({&g_bIdle});
  // The idle series starts at 31, so frame 3 asks for picture 34, which does not exist. The frame
  // count of 7 is needed to get there: with a count of 1 the counter would go back to 0 and draw
  // 31.
  g_nPictureFrame = 3;
  FillClient(Window(), kMarker);
  Window()->DrawStatusPicture(7);
  EXPECT_EQ(Pixels(Hwnd(), kArea), std::vector<COLORREF>(29 * 28, kMarker));
  EXPECT_EQ(g_nPictureFrame, 4);
}

}  // namespace
