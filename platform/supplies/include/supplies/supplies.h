// A printer's supplies (ink, toner, waste receptacles): how the lists a
// printer gives become supplies, what one supply's level means, and the
// device items that carry them on the job server. Pure functions over
// constant tables, no I/O; any thread. Everything here comes from a printer,
// so every text is cut to the size of the item that carries it and every
// number out of range counts as unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace supplies {

// ---- Device items (object: the device) ----
// The number of supplies (int32, instance 0); each supply n in 0..count-1 is
// instance n of the items after it.
inline constexpr std::uint32_t kCountItem = 1060;
inline constexpr std::uint32_t kNameItem = 1061;   // text, at most kNameSize bytes with its zero
inline constexpr std::uint32_t kColorItem = 1062;  // text: "#RRGGBB" (one or more), or "none"
inline constexpr std::uint32_t kTypeItem = 1063;   // text: an IPP marker-types keyword
inline constexpr std::uint32_t kLevelItem = 1064;  // int32: percent, or -1, -2, -3
inline constexpr std::uint32_t kLowItem = 1065;    // int32: percent
inline constexpr std::uint32_t kHighItem = 1066;   // int32: percent

inline constexpr std::size_t kNameSize = 64;
inline constexpr std::size_t kColorSize = 32;
inline constexpr std::size_t kTypeSize = 32;
// More than this is cut off: the items of one supply list fit two writes.
inline constexpr std::size_t kMaxSupplies = 16;

// Special levels (IPP marker-levels, RFC 3805 prtMarkerSuppliesLevel).
inline constexpr int kLevelOther = -1;
inline constexpr int kLevelUnknown = -2;
inline constexpr int kLevelSomeRemains = -3;

// One supply as stored: texts already cut to their item's size less one.
struct Supply {
  std::string name;
  std::string color = "none";
  std::string type;  // in the hyphenated spelling
  int level = kLevelUnknown;
  int low = 0;
  int high = 100;
  bool operator==(const Supply&) const = default;
};

// What a printer answers, as given (each list may be missing: empty).
struct PrinterLists {
  std::vector<std::string> names;   // marker-names
  std::vector<std::string> colors;  // marker-colors
  std::vector<std::string> types;   // marker-types
  std::vector<int> levels;          // marker-levels
  std::vector<int> lows;            // marker-low-levels
  std::vector<int> highs;           // marker-high-levels
  std::vector<std::string> supply;               // printer-supply (PWG 5100.13 key=value; lists)
  std::vector<std::string> supplyDescriptions;   // printer-supply-description
};

// The supplies a printer's lists describe: printer-supply where the printer
// gives it (with printer-supply-description as the names), else the marker
// lists. Lists of one kind whose lengths differ are a printer's fault: the
// result is a sentence saying which lists, and no supply at all. No lists at
// all is no supplies.
std::variant<std::vector<Supply>, std::string> SuppliesOf(const PrinterLists& lists);

// The hyphenated keyword for a type in either spelling ("tonerCartridge" and
// "toner-cartridge" both give "toner-cartridge"), cut to kTypeSize - 1.
std::string KeywordOf(std::string_view type);

// True for a receptacle that fills up: a type whose first or last word is
// "waste" (waste-toner, wasteInk, toner-waste), or a high level below 100
// with a low level of 0 (how print servers that copy the marker lists mark
// one whatever its type).
bool IsWaste(std::string_view type, int low, int high);

enum class Measure {
  kPercent,      // the level is known: percent
  kSomeRemains,  // the printer knows only that some is left
  kUnknown,      // the printer does not know (or says nonsense)
};

// What one supply's level means for people.
struct Reading {
  Measure measure = Measure::kUnknown;
  int percent = 0;     // 0..100 when kPercent: how much is left, or for waste how full it is
  bool waste = false;  // shown as how full it is
  bool low = false;    // below its low level; waste: at or above its nearly-full mark
  bool empty = false;  // nothing left; waste: full
  bool operator==(const Reading&) const = default;
};
Reading ReadingOf(std::string_view type, int level, int low, int high);

// The name of a colour for people who do not see it ("cyan", "black"; the
// nearest of a small table for other "#RRGGBB" values; several colours
// joined with " and "), "no colour" for "none" and for anything unreadable.
std::string ColorNameOf(std::string_view color);
// The first colour of a "#RRGGBB..." value as 0xRRGGBB; -1 when there is none.
long FirstColorOf(std::string_view color);

// The device items of a supply list, in the order they are to be written:
// every supply's items, then the count (a reader that sees the count finds
// the supplies), as one or two writes of at most kItemsPerWrite entries.
struct ItemValue {
  std::uint32_t item = 0;
  std::uint32_t instance = 0;
  bool isText = false;  // a text item, else an int32 one
  std::int32_t number = 0;
  std::string text;
  bool operator==(const ItemValue&) const = default;
};
inline constexpr std::size_t kItemsPerWrite = 64;
std::vector<ItemValue> ItemsOf(const std::vector<Supply>& supplies);

}  // namespace supplies
