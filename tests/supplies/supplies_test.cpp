// What a printer's supply lists and levels mean, from literal data.
#include "supplies/supplies.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using supplies::Measure;
using supplies::Reading;

// Checks pure functions that turn a printer's raw supply data into levels, names, colours and
// items; no test touches a printer or a server. ReadingOf runs over a table of rows through
// ReadingTest, the others in plain tests. SuppliesOf answers with either a list of supplies or a
// sentence of refusal, so tests of good lists go through Ok, which unwraps the answer, and the
// test of refusals looks at it directly. The tests share no state and can run in any order.
struct ReadingCase {
  const char* what;
  const char* type;
  int level, low, high;
  Reading expected;
};

class ReadingTest : public testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingTest, SaysWhatTheLevelMeans) {
  const ReadingCase& c = GetParam();
  EXPECT_EQ(supplies::ReadingOf(c.type, c.level, c.low, c.high), c.expected) << c.what;
}

// Reading{measure, percent, waste, low, empty}
INSTANTIATE_TEST_SUITE_P(
    Table, ReadingTest,
    testing::Values(
        ReadingCase{"full toner", "toner-cartridge", 100, 10, 100, {Measure::kPercent, 100, false, false, false}},
        ReadingCase{"at its low level is not below it", "toner-cartridge", 10, 10, 100,
                    {Measure::kPercent, 10, false, false, false}},
        ReadingCase{"below its low level", "tonerCartridge", 8, 10, 100, {Measure::kPercent, 8, false, true, false}},
        ReadingCase{"empty", "ink-cartridge", 0, 5, 100, {Measure::kPercent, 0, false, true, true}},
        // Unknown is never 0 %, never low, never empty.
        ReadingCase{"other", "toner", -1, 10, 100, {Measure::kUnknown, 0, false, false, false}},
        ReadingCase{"unknown", "toner", -2, 10, 100, {Measure::kUnknown, 0, false, false, false}},
        ReadingCase{"some remains", "toner", -3, 10, 100, {Measure::kSomeRemains, 0, false, false, false}},
        ReadingCase{"nonsense below", "toner", -4, 10, 100, {Measure::kUnknown, 0, false, false, false}},
        ReadingCase{"nonsense above", "toner", 101, 10, 100, {Measure::kUnknown, 0, false, false, false}},
        // Waste by its type in both spellings, and by the print servers' mark.
        ReadingCase{"waste box nearly empty", "waste-toner", 5, 10, 100, {Measure::kPercent, 5, true, false, false}},
        ReadingCase{"waste box at 90 %", "wasteToner", 90, 0, 100, {Measure::kPercent, 90, true, true, false}},
        ReadingCase{"type ending in waste", "toner-waste", 95, 0, 100, {Measure::kPercent, 95, true, true, false}},
        ReadingCase{"camel case ending in Waste", "inkWaste", 100, 0, 100, {Measure::kPercent, 100, true, true, true}},
        ReadingCase{"high below 100, low 0", "other", 70, 0, 80, {Measure::kPercent, 70, true, false, false}},
        ReadingCase{"full by the high mark", "other", 85, 0, 80, {Measure::kPercent, 85, true, true, false}},
        ReadingCase{"waste of unknown fullness", "waste-ink", -2, 0, 100, {Measure::kUnknown, 0, true, false, false}},
        // A word that only contains "waste" is no waste box.
        ReadingCase{"wastewater-free toner", "toner-wastewater", 50, 10, 100,
                    {Measure::kPercent, 50, false, false, false}}),
    [](const testing::TestParamInfo<ReadingCase>& param) {
      std::string name;
      // A parameter name may hold only letters, digits and underscores, so "high below 100, low 0"
      // becomes high_below_100__low_0. Two rows that differ only in punctuation would get the same
      // name, which the framework refuses. The cast matters because isalnum is undefined for a
      // negative char.
      for (const char* c = param.param.what; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(KeywordTest, BothSpellingsGiveOneKeyword) {
  EXPECT_EQ(supplies::KeywordOf("toner-cartridge"), "toner-cartridge");
  EXPECT_EQ(supplies::KeywordOf("tonerCartridge"), "toner-cartridge");
  EXPECT_EQ(supplies::KeywordOf("wasteToner"), "waste-toner");
  // A type that is too long is cut, not refused: 100 letters come back as kTypeSize - 1.
  EXPECT_EQ(supplies::KeywordOf(std::string(100, 'a')).size(), supplies::kTypeSize - 1);
}

using Supplies = std::vector<supplies::Supply>;

// Unwraps a good answer. A refusal fails the test with its sentence but returns an empty list, so
// the caller's comparison still runs instead of std::get throwing. The sentence is fetched only
// when the check fails.
Supplies Ok(const supplies::PrinterLists& lists) {
  auto result = supplies::SuppliesOf(lists);
  EXPECT_TRUE(std::holds_alternative<Supplies>(result)) << std::get<std::string>(result);
  return std::holds_alternative<Supplies>(result) ? std::get<Supplies>(result) : Supplies{};
}

TEST(SuppliesOfTest, MarkerListsGiveOneSupplyEach) {
  supplies::PrinterLists lists;
  lists.names = {"Cyan Toner", "Waste Toner Box"};
  lists.colors = {"#00FFFF", "none"};
  lists.types = {"tonerCartridge", "waste-toner"};
  // The entries at one index make one supply. The -3 is carried through as it stands; only
  // ReadingOf gives it a meaning.
  lists.levels = {-3, 40};
  lists.lows = {10, 0};
  lists.highs = {100, 85};
  EXPECT_EQ(Ok(lists), (Supplies{{"Cyan Toner", "#00FFFF", "toner-cartridge", -3, 10, 100},
                                 {"Waste Toner Box", "none", "waste-toner", 40, 0, 85}}));
}

// The count of levels is what the other lists are measured against. A list left empty is not
// uneven: the second case has no names at all, yet the sentence is about its colours.
TEST(SuppliesOfTest, UnevenListsAreRefusedWithASentence) {
  struct Case {
    supplies::PrinterLists lists;
    std::string sentence;
  };
  supplies::PrinterLists markers;
  markers.names = {"Cyan", "Magenta", "Yellow"};
  markers.levels = {50, 60};
  supplies::PrinterLists colors;
  colors.levels = {50, 60};
  colors.colors = {"#00FFFF"};
  supplies::PrinterLists pwg;
  pwg.supply = {"type=toner;level=5;", "type=toner;level=6;"};
  pwg.supplyDescriptions = {"Black"};
  const Case cases[] = {
      {markers, "the printer gives 2 marker-levels but 3 marker-names"},
      {colors, "the printer gives 2 marker-levels but 1 marker-colors"},
      {pwg, "the printer gives 2 printer-supply values but 1 printer-supply-description values"},
  };
  for (const Case& c : cases) {
    const auto result = supplies::SuppliesOf(c.lists);
    // This stops the test on a wrong kind of answer, since std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.sentence;
    EXPECT_EQ(std::get<std::string>(result), c.sentence);
  }
}

TEST(SuppliesOfTest, PrinterSupplyIsPreferredToTheMarkerLists) {
  supplies::PrinterLists lists;
  lists.names = {"From the markers", "Second"};
  lists.levels = {1, 2};
  // The marker lists still supply the low and high marks (10 and 100, 0 and 90), while their names
  // and their levels 1 and 2 must not show up in the result.
  lists.lows = {10, 0};
  lists.highs = {100, 90};
  // A level of 50 in a capacity of 200 is 25 percent. The second has room for 30 of 100, so it is
  // 70 percent full, and without a colorantname its colour is "none".
  lists.supply = {"index=1;class=supplyThatIsConsumed;type=tonerCartridge;unit=percent;maxcapacity=200;level=50;"
                  "colorantname=magenta;",
                  "index=2;class=receptacleThatIsFilled;type=wasteToner;unit=percent;maxcapacity=100;level=30;"};
  lists.supplyDescriptions = {"Magenta Toner", ""};
  // The level is a share of the capacity; a receptacle's level is the room
  // left, shown as how full it is; an unnamed one gets a name of its type.
  EXPECT_EQ(Ok(lists), (Supplies{{"Magenta Toner", "#FF00FF", "toner-cartridge", 25, 10, 100},
                                 {"Waste toner", "none", "waste-toner", 70, 0, 90}}));
}

TEST(SuppliesOfTest, OutsideTextIsBounded) {
  supplies::PrinterLists lists;
  // The long name is 82 bytes, with a two-byte character in its middle. In the second name the tab
  // has to become a space.
  lists.names = {std::string(40, 'x') + "\xC3\xA9" + std::string(40, 'y'), "tab\there"};
  // Five colours are given and the first four are kept; "red" is not in the #RRGGBB form, so it
  // counts as no colour.
  lists.colors = {"#00FFFF#FF00FF#FFFF00#000000#FFFFFF", "red"};
  // Neither 200 nor -9 is a level a printer can mean, so both become unknown instead of being
  // clamped to 100 or 0.
  lists.levels = {200, -9};
  const Supplies got = Ok(lists);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_LE(got[0].name.size(), supplies::kNameSize - 1);
  EXPECT_EQ(got[0].color, "#00FFFF#FF00FF#FFFF00#000000");
  EXPECT_EQ(got[0].level, supplies::kLevelUnknown);
  EXPECT_EQ(got[1].name, "tab here");
  EXPECT_EQ(got[1].color, "none");
  EXPECT_EQ(got[1].level, supplies::kLevelUnknown);

  supplies::PrinterLists many;
  // Levels alone are enough to make supplies, and 40 of them are cut to kMaxSupplies without a
  // refusal.
  many.levels.assign(40, 50);
  EXPECT_EQ(Ok(many).size(), supplies::kMaxSupplies);
}

// A printer that gives nothing is answered with an empty list, not with a sentence: Ok would fail
// on a refusal.
TEST(SuppliesOfTest, NoListsAreNoSupplies) { EXPECT_TRUE(Ok({}).empty()); }

// The match need not be exact: #101010 is nearest to black. FirstColorOf gives the first colour as
// a number, and -1 for none, because 0 is already black.
TEST(ColorNameTest, NamesTheNearestColour) {
  EXPECT_EQ(supplies::ColorNameOf("#00FFFF"), "cyan");
  EXPECT_EQ(supplies::ColorNameOf("#101010"), "black");
  EXPECT_EQ(supplies::ColorNameOf("#00FFFF#FF00FF#FFFF00"), "cyan and magenta and yellow");
  EXPECT_EQ(supplies::ColorNameOf("none"), "no colour");
  EXPECT_EQ(supplies::FirstColorOf("#FF00FF#000000"), 0xFF00FF);
  EXPECT_EQ(supplies::FirstColorOf("none"), -1);
}

TEST(ItemsOfTest, SuppliesFirstThenTheCount) {
  const auto items = supplies::ItemsOf({{"Black", "#000000", "tonerCartridge", 40, 10, 100}});
  struct Expected {
    std::uint32_t item;
    // Null marks an item that holds a number; the loop below derives the expected isText from it.
    const char* text;
    int number;
  };
  const Expected expected[] = {{supplies::kNameItem, "Black", 0},         {supplies::kColorItem, "#000000", 0},
                               {supplies::kTypeItem, "toner-cartridge", 0}, {supplies::kLevelItem, nullptr, 40},
                               {supplies::kLowItem, nullptr, 10},         {supplies::kHighItem, nullptr, 100},
                               {supplies::kCountItem, nullptr, 1}};
  // The loop runs over items but indexes expected, so unequal sizes have to stop the test here.
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].item, expected[i].item);
    EXPECT_EQ(items[i].instance, 0u);
    EXPECT_EQ(items[i].isText, expected[i].text != nullptr);
    // The field an item does not use must be left empty: "" for a number item, 0 for a text item.
    EXPECT_EQ(items[i].text, expected[i].text != nullptr ? expected[i].text : "");
    EXPECT_EQ(items[i].number, expected[i].number);
  }
}

}  // namespace
