// Drawing into a window's client image: exact pixels of fills and lines,
// text cells and background modes, stretched bitmaps, fonts, and the
// desktop's colours and metrics with their test overrides.
#include "core_test_support.h"

namespace {

using core_test::CoreTest;
using core_test::WindowHolder;

// Tests here draw through a CClientDC into the client image of a small window and then read single
// pixels back through fwtest::WindowPixel. The fixture makes a 60 by 40 window without a frame and
// floods it with kBack before the test body runs, so a pixel that still holds kBack was left alone
// by the drawing under test. Colours are compared exactly, which makes edges off by one pixel show
// up. Fonts and the bitmap feed the same path, while the last test leaves the window aside and
// checks desktop values against their overrides.
constexpr COLORREF kBack = RGB(255, 0, 0);
constexpr COLORREF kInk = RGB(0, 0, 255);

// Columns of the 2 x 2 picture: red green / blue white.
const char* const kFourColours[] = {"2 2 4 1", "r c #FF0000", "g c #00FF00", "b c #0000FF", "w c #FFFFFF", "rg", "bw"};
// The picture can be loaded by its name, and the bitmap test does so in lower case.
const BitmapResource kBitmaps[] = {{600, "FOUR", kFourColours}};

class DrawingTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // SetUp runs for each test, but the initialiser of a function-local static runs once per
    // process, so the bitmap table is registered a single time.
    static const bool registered = [] {
      RegisterResources({{}, {}, {}, kBitmaps, {}});
      return true;
    }();
    (void)registered;
    m_window = new CFrameWnd;
    // Extended style 0 gives no frame, so the client image is the full 60 x 40. Create would add
    // the client edge and leave 56 x 36.
    ASSERT_TRUE(m_window->CreateEx(0, "", WS_POPUP, CRect(0, 0, 60, 40), nullptr, 0));
    // The holder reads the handle in its constructor, so it must be made after CreateEx has
    // succeeded.
    m_holder = std::make_unique<WindowHolder>(m_window);
    CClientDC(m_window).FillSolidRect(CRect(0, 0, 60, 40), kBack);
  }
  void TearDown() override {
    // The window goes first, while the state that CoreTest::TearDown resets is still in place.
    m_holder.reset();
    CoreTest::TearDown();
  }
  COLORREF Pixel(int x, int y) const { return fwtest::WindowPixel(m_window->GetSafeHwnd(), x, y); }

  CFrameWnd* m_window = nullptr;
  std::unique_ptr<WindowHolder> m_holder;
};

struct Shape {
  const char* name;
  bool line;  // else a fill of (a.x, a.y, b.x, b.y)
  CPoint a;
  CPoint b;
  std::vector<CPoint> painted;
  std::vector<CPoint> untouched;
};

// A fill leaves out its right and bottom edges, while a line includes both end points. The fill
// from (2,3) to (7,9) paints x 2 to 6 and y 3 to 8, so (7,3) and (2,9) stay kBack. The line from
// (1,1) to (6,1) paints (6,1) too.
const Shape kShapes[] = {
    {"fill", false, {2, 3}, {7, 9}, {{2, 3}, {6, 3}, {2, 8}, {6, 8}}, {{7, 3}, {2, 9}, {1, 3}, {2, 2}}},
    {"empty fill", false, {5, 5}, {5, 9}, {}, {{5, 5}, {4, 5}}},
    {"horizontal line", true, {1, 1}, {6, 1}, {{1, 1}, {6, 1}}, {{0, 1}, {7, 1}, {3, 0}, {3, 2}}},
    {"line drawn backwards", true, {6, 12}, {1, 12}, {{1, 12}, {6, 12}}, {{0, 12}, {7, 12}}},
    {"vertical line", true, {30, 2}, {30, 9}, {{30, 2}, {30, 9}}, {{30, 1}, {30, 10}, {29, 5}, {31, 5}}},
    {"diagonal line", true, {40, 10}, {43, 13}, {{40, 10}, {41, 11}, {43, 13}}, {{41, 10}, {44, 14}}},
    {"single point", true, {50, 20}, {50, 20}, {{50, 20}}, {{51, 20}, {50, 21}}},
};

TEST_F(DrawingTest, FillsAndLinesCoverExactlyTheirPixels) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    CClientDC dc(m_window);
    dc.FillSolidRect(CRect(0, 0, 60, 40), kBack);
    if (shape.line) {
      dc.DrawLine(shape.a, shape.b, kInk);
    } else {
      dc.FillSolidRect(CRect(shape.a.x, shape.a.y, shape.b.x, shape.b.y), kInk);
    }
    for (CPoint p : shape.painted) EXPECT_EQ(Pixel(p.x, p.y), kInk) << p.x << "," << p.y;
    for (CPoint p : shape.untouched) EXPECT_EQ(Pixel(p.x, p.y), kBack) << p.x << "," << p.y;
    // The DC's own reading must agree with the test hook, also for the empty fill, where both give
    // kBack.
    EXPECT_EQ(dc.GetPixel(shape.a.x, shape.a.y), Pixel(shape.a.x, shape.a.y));
  }
  CClientDC dc(m_window);
  dc.DrawLine({-5, 39}, {70, 39}, kInk);  // clipped to the image, no harm
  EXPECT_EQ(Pixel(59, 39), kInk);
  // Column 59 is the last one, so 60 is the first outside the image.
  EXPECT_EQ(dc.GetPixel(60, 0), CLR_INVALID);
  EXPECT_EQ(fwtest::WindowPixel(m_window->GetSafeHwnd(), -1, 0), CLR_INVALID);
}

// Returns the address of the caller's font so that the call can stand inside SelectObject. The
// caller keeps ownership and declares the font before the DC, so the font outlives it.
CFont* MakeFont(CFont& font, int width) {
  EXPECT_TRUE(font.CreateFont(12, width, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial"));
  return &font;
}

TEST_F(DrawingTest, TransparentTextLeavesTheBackgroundAndOpaqueTextFillsItsCell) {
  CFont font;
  CClientDC dc(m_window);
  CFont* previous = dc.SelectObject(MakeFont(font, 5));
  EXPECT_EQ(previous, nullptr);
  dc.SetTextColor(kInk);
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(5, 5, ".");
  EXPECT_EQ(Pixel(5, 5), kBack);  // the cell's top-left corner holds no ink

  dc.SetBkMode(OPAQUE);
  dc.SetBkColor(RGB(0, 255, 0));
  dc.TextOut(30, 5, ".");
  EXPECT_EQ(Pixel(30, 5), RGB(0, 255, 0));
  const CSize cell = dc.GetTextExtent(".");
  // The cell covers x from 30 to 30 + cx - 1. With cx = 4, column 33 is green and column 34 is
  // still kBack.
  EXPECT_EQ(Pixel(30 + cell.cx - 1, 5 + cell.cy - 1), RGB(0, 255, 0));
  EXPECT_EQ(Pixel(30 + cell.cx, 5), kBack);
  EXPECT_EQ(dc.SelectObject(previous), &font);
}

TEST_F(DrawingTest, TextIsDrawnInsideTheCellWhoseTopLeftIsGiven) {
  CFont font;
  CClientDC dc(m_window);
  dc.SelectObject(MakeFont(font, 5));
  dc.FillSolidRect(CRect(0, 0, 60, 40), RGB(255, 255, 255));
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkMode(TRANSPARENT);
  dc.TextOut(10, 20, "H");
  const CSize cell = dc.GetTextExtent("H");
  const CRect box(10, 20, 10 + cell.cx, 20 + cell.cy);
  int inked = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      // Any shade other than pure white counts as ink, so softened glyph edges must stay inside
      // the cell as well.
      if (Pixel(x, y) == RGB(255, 255, 255)) continue;
      ++inked;
      EXPECT_TRUE(box.PtInRect({x, y})) << x << "," << y;
    }
  }
  // Without this the test would also pass if nothing had been drawn.
  EXPECT_GT(inked, 10);
}

TEST_F(DrawingTest, AStretchedBitmapIsAPlainScaledCopy) {
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadBitmap("four"));  // names ignore letter case
  EXPECT_EQ(bitmap.GetSize(), CSize(2, 2));
  EXPECT_FALSE(CBitmap().LoadBitmap(4242));
  CClientDC dc(m_window);
  // Each source pixel becomes a 2 x 2 block: red covers 10 to 11 both ways, and green starts at x
  // = 12. Pure colours next to the block borders show that nothing was blended.
  dc.StretchBitmap(bitmap, CRect(0, 0, 2, 2), CRect(10, 10, 14, 14));
  EXPECT_EQ(Pixel(10, 10), RGB(255, 0, 0));
  EXPECT_EQ(Pixel(11, 11), RGB(255, 0, 0));
  EXPECT_EQ(Pixel(12, 10), RGB(0, 255, 0));
  EXPECT_EQ(Pixel(13, 11), RGB(0, 255, 0));
  EXPECT_EQ(Pixel(10, 12), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(13, 13), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(14, 14), kBack);
  EXPECT_EQ(Pixel(9, 9), kBack);
}

TEST_F(DrawingTest, FontWidthIsTheAverageCharacterWidth) {
  CFont narrow;
  CFont wide;
  MakeFont(narrow, 5);
  MakeFont(wide, 8);
  EXPECT_NEAR(narrow.GetMetrics().averageCharWidth, 5, 1);
  EXPECT_NEAR(wide.GetMetrics().averageCharWidth, 8, 1);
  EXPECT_EQ(narrow.GetMetrics().weight, FW_MEDIUM);
  CClientDC dc(m_window);
  dc.SelectObject(&narrow);
  const int narrowText = dc.GetTextExtent("Printing... report").cx;
  dc.SelectObject(&wide);
  // The nominal widths differ by 8 / 5 = 1.6. Asking for more than 1.25 leaves room for rounding
  // in the font.
  EXPECT_GT(dc.GetTextExtent("Printing... report").cx, narrowText * 5 / 4);
  dc.SelectObject(nullptr);

  EXPECT_FALSE(narrow.CreateFont(10, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));  // already made
  EXPECT_TRUE(narrow.DeleteObject());
  EXPECT_FALSE(narrow.IsCreated());
}

TEST_F(DrawingTest, DesktopColoursAndMetricsFollowTheOverrides) {
  EXPECT_NE(GetSysColor(COLOR_ACTIVECAPTION), GetSysColor(COLOR_INACTIVECAPTION));
  EXPECT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
  fwtest::SetSysColorOverride(COLOR_WINDOW, RGB(1, 2, 3));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(1, 2, 3));
  // An empty optional takes the override away again.
  fwtest::SetSysColorOverride(COLOR_WINDOW, std::nullopt);
  EXPECT_NE(GetSysColor(COLOR_WINDOW), RGB(1, 2, 3));

  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  // The work area is 28 rows shorter than the screen, so a mix-up of the two would show.
  fwtest::SetScreenOverride(CSize(1024, 768), CRect(0, 0, 1024, 740));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetWorkArea(), CRect(0, 0, 1024, 740));

  fwtest::SetCursorOverride(CPoint(400, 300));
  CPoint cursor;
  EXPECT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor, CPoint(400, 300));
}

}  // namespace
