// The pictures the status window and the tray use: every number the status
// series and tray sequences name exists at its size, and the caption
// buttons have the edges and faces the window's frame lines meet.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/framework.h"
#include "framework/testing.h"
#include "res/resources.h"

namespace {

// Loads pictures by number or name and checks their sizes, some of their pixels and that the icons
// have both forms. The suite registers the resource table once, and the tests then share it
// through LoadBitmap, FindIconResource and LoadIconResource.
class PicturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fwtest::EnsurePlatform();
    RegisterResources(KestravonResources());
  }
};

TEST_F(PicturesTest, EveryStatusFrameIs32By32) {
  // Series base and number of frames.
  const std::vector<std::pair<UINT, UINT>> series{{11, 2}, {21, 2}, {31, 1}, {41, 7}, {51, 7},
                                                  {61, 7}, {71, 7}, {213, 2}};
  for (const auto& [base, frames] : series) {
    // The pair {41, 7} stands for the numbers 41 to 47; the eight series together make 35
    // pictures.
    for (UINT frame = 0; frame < frames; ++frame) {
      CBitmap bitmap;
      ASSERT_TRUE(bitmap.LoadBitmap(base + frame)) << base + frame;
      EXPECT_EQ(bitmap.GetSize(), CSize(32, 32)) << base + frame;
    }
  }
}

TEST_F(PicturesTest, ButtonFacesHaveTheirEdges) {
  constexpr COLORREF kWhite = RGB(255, 255, 255);
  constexpr COLORREF kLightGrey = RGB(192, 192, 192);
  constexpr COLORREF kDarkGrey = RGB(128, 128, 128);
  constexpr COLORREF kBlack = RGB(0, 0, 0);
  for (const char* name : {"MANUP", "MINUP", "CLOSEUP"}) {
    CBitmap up;
    ASSERT_TRUE(up.LoadBitmap(name)) << name;
    EXPECT_EQ(up.GetSize(), CSize(13, 11)) << name;
    EXPECT_EQ(up.GetPixel(0, 0), kWhite) << name;
    EXPECT_EQ(up.GetPixel(1, 1), kLightGrey) << name;
    // The picture is 13 by 11, so (12, 10) is its last pixel and (11, 9) lies one step inside it.
    EXPECT_EQ(up.GetPixel(11, 9), kDarkGrey) << name;
    EXPECT_EQ(up.GetPixel(12, 10), kBlack) << name;
  }
  for (const char* name : {"MANDOWN", "MINDOWN", "CLOSEDOWN"}) {
    CBitmap down;
    ASSERT_TRUE(down.LoadBitmap(name)) << name;
    // The loops below read a fixed 14 by 12 area, so a wrong size must stop the test first.
    ASSERT_EQ(down.GetSize(), CSize(14, 12)) << name;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 14; ++x) EXPECT_EQ(down.GetPixel(x, y), kLightGrey) << name << " " << x << "," << y;
    }
  }
}

TEST_F(PicturesTest, EveryTrayIconLoads) {
  std::vector<UINT> icons{110, 125, 144, 145, 215, 216, 220, 221, 222};
  for (UINT id = 167; id <= 173; ++id) icons.push_back(id);
  for (UINT id = 176; id <= 187; ++id) icons.push_back(id);
  for (UINT id = 189; id <= 197; ++id) icons.push_back(id);
  // The nine single numbers and the ranges of 7, 12 and 9 make 37 icons; 174, 175 and 188 fall
  // between the ranges and are not asked for.
  for (UINT id : icons) {
    const IconResource* icon = FindIconResource(id);
    ASSERT_NE(icon, nullptr) << id;
    EXPECT_NE(icon->xpm32, nullptr) << id;
    EXPECT_NE(icon->xpm16, nullptr) << id;
    EXPECT_NE(LoadIconResource(id), 0u) << id;
  }
}

}  // namespace
