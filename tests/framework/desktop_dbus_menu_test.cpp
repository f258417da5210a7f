// The tray menu as a desktop that shows menus itself reads it: labels with the
// desktop's mnemonic mark, item kinds and states, ids, the command a click
// sends, and when the desktop is told the layout changed.
#include <gtest/gtest.h>

#include <vector>

#include "dbus_menu.h"

namespace {

using kfw::MenuEntry;
using kfw::desktop::DbusMenu;
using kfw::desktop::MenuLayoutItem;

MenuEntry Command(UINT id, const char* text, bool enabled = true, bool checked = false) {
  MenuEntry e;
  e.id = id;
  e.text = text;
  e.enabled = enabled;
  e.checked = checked;
  return e;
}

MenuEntry Separator() {
  MenuEntry e;
  e.separator = true;
  return e;
}

// Both callbacks capture this, so the struct must stay where it was built. entries and chosen
// stand before menu, so they are made before it and destroyed after it.
struct MenuUnderTest {
  std::vector<MenuEntry> entries;
  std::vector<UINT> chosen;
  DbusMenu menu{[this] { return entries; }, [this](UINT command) { chosen.push_back(command); }};
};

struct LabelCase {
  const char* text;
  const char* label;
};

class DbusMenuLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DbusMenuLabelTest, MnemonicMarkBecomesTheDesktopsOwn) {
  MenuUnderTest t;
  t.entries = {Command(7001, GetParam().text)};
  // The items are read here, so the lookup below has to come after. The single entry gets id 1,
  // because id 0 is the root.
  t.menu.Refresh();
  EXPECT_EQ(t.menu.PropertiesOf(1).value("label").toString().toStdString(), GetParam().label);
}

// A lone & marks the mnemonic and turns into _, while && stands for a real &. A real _ is doubled
// so that it isn't taken for a mark: snake_case gives snake__case.
INSTANTIATE_TEST_SUITE_P(Labels, DbusMenuLabelTest,
                         ::testing::Values(LabelCase{"&Go To Manager", "_Go To Manager"},
                                           LabelCase{"Always On &Top", "Always On _Top"},
                                           LabelCase{"Print && Fax", "Print & Fax"},
                                           LabelCase{"snake_case", "snake__case"},
                                           LabelCase{"Close", "Close"}));

TEST(DbusMenuTest, LayoutNumbersItemsDepthFirstWithTheirKindsAndStates) {
  MenuUnderTest t;
  MenuEntry more;
  more.text = "&More";
  more.children = {Command(41, "Inner")};
  t.entries = {Command(7001, "A", false), Separator(), more, Command(7000, "B", true, true)};
  t.menu.Refresh();

  // Ids go down into a submenu before its next sibling: A is 1, the separator 2, More 3, Inner 4
  // and B 5. Id 0 is the root, and a depth of -1 sets no limit.
  const MenuLayoutItem root = t.menu.Layout(0, -1);
  ASSERT_EQ(root.children.size(), 4);
  EXPECT_EQ(root.children[0].id, 1);
  EXPECT_FALSE(root.children[0].properties.value("enabled").toBool());
  EXPECT_EQ(root.children[1].properties.value("type").toString(), "separator");
  EXPECT_EQ(root.children[2].id, 3);
  EXPECT_EQ(root.children[2].properties.value("children-display").toString(), "submenu");
  ASSERT_EQ(root.children[2].children.size(), 1);
  EXPECT_EQ(root.children[2].children[0].id, 4);
  EXPECT_EQ(root.children[3].id, 5);
  EXPECT_EQ(root.children[3].properties.value("toggle-state").toInt(), 1);
  EXPECT_TRUE(t.menu.Layout(0, 1).children[2].children.isEmpty()) << "depth 1 stops below the top items";
  EXPECT_EQ(t.menu.Layout(3, -1).children.size(), 1) << "a submenu's own layout";
}

TEST(DbusMenuTest, OnlyAnEnabledCommandIsChosen) {
  MenuUnderTest t;
  t.entries = {Command(7001, "A", false), Separator(), Command(61536, "Close")};
  t.menu.Refresh();
  // Id 0 is the root, 1 is disabled, 2 is a separator, and 4 and -1 belong to no item, so 3 alone
  // may send its command, 61536.
  for (int id : {0, 1, 2, 3, 4, -1}) t.menu.Choose(id);
  EXPECT_EQ(t.chosen, std::vector<UINT>{61536});
}

TEST(DbusMenuTest, TheDesktopHearsOfAChangedLayoutOnly) {
  MenuUnderTest t;
  std::vector<uint> revisions;
  QObject::connect(&t.menu, &DbusMenu::LayoutUpdated, [&](uint revision, int) { revisions.push_back(revision); });
  t.entries = {Command(7000, "Always On Top")};
  EXPECT_TRUE(t.menu.Refresh()) << "the first read";
  EXPECT_FALSE(t.menu.Refresh());
  // A changed check mark is enough to count as a new layout, even with the same items and labels.
  t.entries[0].checked = true;
  EXPECT_TRUE(t.menu.Refresh());
  EXPECT_FALSE(t.menu.Refresh());
  // The first read returns true but sends no signal, so the one signal comes from the check mark
  // and carries revision 2.
  EXPECT_EQ(revisions, std::vector<uint>{t.menu.Revision()});
  EXPECT_EQ(t.menu.Revision(), 2u);
}

}  // namespace
