// The status server's resource table: numbering, the key texts word for
// word, the right-button menu and the device information dialog.
#include "res/resources.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "framework/messages.h"

namespace {

// Compares the resource table with texts, menu entries and dialog controls written out here. The
// suite registers the table once; the first test walks the table itself, while the others go
// through FindStringResource, FindMenuResource and FindDialogResource and so cover the lookup as
// well. Pointers and sizes are asserted before they are used, because a failed ASSERT leaves the
// test at once.
class ResTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterResources(KestravonResources()); }
};

template <class Table>
bool IdsUnique(const Table& table) {
  std::set<UINT> seen;
  for (const auto& entry : table) {
    // insert reports false in `second` when the number is already in the set. Each call has its
    // own set, so a menu and a string may share a number.
    if (!seen.insert(entry.id).second) return false;
  }
  return true;
}

TEST_F(ResTest, IdsAreUniqueAndStringsSorted) {
  const ResourceTable& table = KestravonResources();
  EXPECT_TRUE(IdsUnique(table.strings));
  EXPECT_TRUE(IdsUnique(table.menus));
  EXPECT_TRUE(IdsUnique(table.dialogs));
  // Starting at 1 keeps i - 1 from wrapping around, also for an empty table. The strict comparison
  // fails on equal neighbours too.
  for (std::size_t i = 1; i < table.strings.size(); ++i) {
    EXPECT_LT(table.strings[i - 1].id, table.strings[i].id) << "at entry " << i;
  }
  for (const StringResource& entry : table.strings) {
    ASSERT_NE(entry.text, nullptr) << entry.id;
    EXPECT_NE(std::string(entry.text), "") << entry.id;
  }
}

// Pairs a resource number with its text; the menu test also uses it, with a null text for a
// separator.
struct KeyText {
  UINT id;
  const char* text;
};

// Texts whose exact blanks, line breaks and fields other code depends on.
constexpr KeyText kKeyTexts[] = {
    {1, "Orvel Kestravon Server"},
    {2, "Idle...  "},
    {5, "Sending  "},
    {7, "Warning:  "},
    {10, "Device unavailable. "},
    {13, "Page %ld of %ld"},
    {38, "Kestravon Server"},
    {50, "Failed to start Kestravon Server. Please restart the computer and try again."},
    {51, "Please check printer cartridge, "},
    {57, "Tray number %d - Cassette is open."},
    {59, "Connect to &Device..."},
    {77, "Shutdown in process...\nWaiting for applications to disconnect...\n Please wait."},
    {78, "Shutdown immediately"},
    {86, "Phone Number: %s"},
    {105, "(ECP Printer Port)"},
    {107, "Initializing..."},
    {135, "Fax Spooling."},
    {136, "New Fax Received."},
};

TEST_F(ResTest, KeyTextsAreExact) {
  for (const KeyText& key : kKeyTexts) {
    const char* text = FindStringResource(key.id);
    ASSERT_NE(text, nullptr) << "string " << key.id;
    // As std::string the characters are compared, not the pointers, and the two blanks that end
    // the "Idle..." text count.
    EXPECT_EQ(std::string(text), key.text) << "string " << key.id;
  }
}

TEST_F(ResTest, MonitorMenuHasOnePopupWithTheWindowCommands) {
  const MenuResource* menu = FindMenuResource(100);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 1u);
  const MenuItemResource& popup = menu->items[0];
  EXPECT_STREQ(popup.text, "Main");
  EXPECT_TRUE(popup.flags & MF_POPUP);

  const KeyText expected[] = {
      {101, "&Go To Manager"},
      {102, "Always On &Top"},
      {106, "Connect To &Device..."},
      {40010, "Device &Information..."},
      {40011, "&Supplies..."},
      {0, nullptr},
      {103, "&Minimize"},
      {104, "&Close"},
  };
  ASSERT_EQ(popup.children.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const MenuItemResource& item = popup.children[i];
    EXPECT_EQ(item.id, expected[i].id) << "item " << i;
    if (expected[i].text == nullptr) {
      EXPECT_TRUE(item.flags & MF_SEPARATOR) << "item " << i;
    } else {
      EXPECT_STREQ(item.text, expected[i].text) << "item " << i;
      EXPECT_EQ(item.flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED), 0u) << "item " << i;
    }
  }
}

TEST_F(ResTest, DeviceInfoDialogTemplate) {
  const DialogResource* dialog = FindDialogResource(219);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(dialog->caption, "Kestravon Device Information");
  EXPECT_STREQ(dialog->fontFace, "MS Sans Serif");
  EXPECT_EQ(dialog->fontPointSize, 8);
  EXPECT_EQ(dialog->cx, 202);
  EXPECT_EQ(dialog->cy, 63);
  constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_3DLOOK;
  EXPECT_EQ(dialog->style & kStyle, kStyle);
  EXPECT_EQ(dialog->style & WS_SYSMENU, 0u) << "no close box";

  struct Control {
    DialogControlKind kind;
    UINT id;
    const char* text;
    int x, y, cx, cy;
  };
  const Control expected[] = {
      {DialogControlKind::DefPushButton, 1, "OK", 87, 42, 26, 14},
      {DialogControlKind::StaticLeft, 1039, "Connected device is:", 14, 11, 73, 8},
      {DialogControlKind::StaticLeft, 1040, "Static", 90, 11, 96, 8},
      {DialogControlKind::StaticLeft, 1041, "Device connected to:", 14, 24, 75, 8},
      {DialogControlKind::StaticLeft, 1042, "Static", 90, 24, 95, 8},
  };
  ASSERT_EQ(dialog->controls.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const DialogControlResource& got = dialog->controls[i];
    const Control& want = expected[i];
    EXPECT_EQ(got.kind, want.kind) << "control " << want.id;
    EXPECT_EQ(got.id, want.id);
    EXPECT_STREQ(got.text, want.text) << "control " << want.id;
    EXPECT_EQ((std::array{got.x, got.y, got.cx, got.cy}), (std::array{want.x, want.y, want.cx, want.cy}))
        << "control " << want.id;
  }
}

}  // namespace
