// Centring a window over its parent or the work area, kept inside the work
// area.
#include <gtest/gtest.h>

#include <memory>

#include "framework/testing.h"
#include "private_desktop.h"
#include "services/wndaid.h"

namespace {

using wndaid_test::ProbeWindow;

// Checks that UICenterWindow centres a window on its shown parent, or on the work area when the
// parent is hidden or absent, and shifts the result to stay inside the work area. The fixture
// fixes the screen size before a case creates its windows. The work area is 28 pixels shorter than
// the screen, so centring on the whole screen would give a different top edge.
constexpr CRect kWorkArea(0, 0, 1024, 740);

struct CentreCase {
  const char* what;
  bool hasParent;
  bool parentShown;
  CRect parent;
  CSize size;
  CPoint expected;  // top-left corner after centring
};

// The first parent's centre is (300, 250), so a 200x100 child goes to (200, 200). The corner
// parent's centre (924, 715) would put a 300x100 child at (774, 665), which is pulled back to
// 1024-300=724 and 740-100=640.
const CentreCase kCentreCases[] = {
    {"over a shown parent", true, true, {100, 100, 500, 400}, {200, 100}, {200, 200}},
    {"hidden parent: work area", true, false, {100, 100, 500, 400}, {200, 100}, {412, 320}},
    {"no parent: work area", false, false, {}, {200, 100}, {412, 320}},
    {"parent in the corner: kept inside", true, true, {824, 690, 1024, 740}, {300, 100}, {724, 640}},
    {"parent off the top-left: kept inside", true, true, {-150, -60, 50, -10}, {300, 100}, {0, 0}},
};

class CenterWindowTest : public ::testing::TestWithParam<CentreCase> {
 protected:
  void SetUp() override { fwtest::SetScreenOverride(CSize(1024, 768), kWorkArea); }
  void TearDown() override { fwtest::Reset(); }
};

TEST_P(CenterWindowTest, Centres) {
  const CentreCase& c = GetParam();
  std::unique_ptr<ProbeWindow> parent;
  if (c.hasParent) {
    parent = std::make_unique<ProbeWindow>(wndaid_test::UniqueTitle("parent"),
                                           WS_POPUP | (c.parentShown ? WS_VISIBLE : 0), c.parent);
  }
  // The start at (5, 5) matches no expected corner, so a call that moves nothing fails.
  ProbeWindow child(wndaid_test::UniqueTitle("child"), WS_POPUP, CRect(5, 5, 5 + c.size.cx, 5 + c.size.cy),
                    parent ? parent->get() : nullptr);

  ASSERT_EQ(UICenterWindow(child->m_hWnd), UI_STATUS_OK);
  CRect rect;
  child->GetWindowRect(&rect);
  EXPECT_EQ(rect, CRect(c.expected.x, c.expected.y, c.expected.x + c.size.cx, c.expected.y + c.size.cy))
      << rect.left << "," << rect.top << " " << rect.Width() << "x" << rect.Height();
}

INSTANTIATE_TEST_SUITE_P(Cases, CenterWindowTest, ::testing::ValuesIn(kCentreCases));

TEST(CenterWindowBadHandleTest, UnknownWindowsAreRefused) {
  EXPECT_EQ(UICenterWindow(0), UI_STATUS_BAD_HANDLE);
  EXPECT_EQ(UICenterWindow(0x7FFFFFF0u), UI_STATUS_BAD_HANDLE);
}

}  // namespace
