// The supply rules: lists to supplies, levels to readings, colours to names.
#include "supplies/supplies.h"

#include <array>
#include <charconv>
#include <climits>
#include <optional>
#include <utility>

namespace supplies {
namespace {

// Turns what a printer says about its supplies into Supply records, then into readings, colour
// names and item values. SuppliesOf takes one of two paths: the printer-supply strings when there
// are any, otherwise the marker lists. Both end in a list of supplies, or in a sentence naming two
// lists whose lengths disagree. On the way, text, levels and colours pass through the same small
// cleaning helpers, and a supply without a name gets one made from its colour and type. Nothing
// here keeps state between calls.
struct NamedColor {
  std::string_view name;
  long rgb;
};

// Colorant names of printer-supply and the colours people name; the first
// rows win a tie of the nearest-colour search.
constexpr std::array<NamedColor, 14> kColors{{
    {"black", 0x000000},
    {"white", 0xFFFFFF},
    {"cyan", 0x00FFFF},
    {"magenta", 0xFF00FF},
    {"yellow", 0xFFFF00},
    {"red", 0xFF0000},
    {"green", 0x00FF00},
    {"blue", 0x0000FF},
    {"gray", 0x808080},
    {"light cyan", 0x80FFFF},
    {"light magenta", 0xFF80FF},
    {"light gray", 0xC0C0C0},
    {"orange", 0xFFA500},
    {"violet", 0x8000FF},
}};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char Lower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// At most `limit` bytes of `text`, never ending inside a UTF-8 character,
// with control characters made blanks (a printer's text goes to a screen).
std::string Bounded(std::string_view text, std::size_t limit) {
  std::size_t end = text.size();
  if (end > limit) {
    end = limit;
    // text[end] is the first byte cut off. While it is a continuation byte the cut lies inside a
    // character, so the cut moves back to that character's lead byte. "abcé" is five bytes; with a
    // limit of 4 the result is "abc".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
  }
  std::string out(text.substr(0, end));
  for (char& c : out) {
    // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would count as below
    // 0x20 and turn into blanks.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return out;
}

// IPP marker levels are percent or one of the three special values;
// anything else a printer says is taken as "unknown".
int SaneLevel(int level) { return level >= kLevelSomeRemains && level <= 100 ? level : kLevelUnknown; }
int SanePercent(int percent, int fallback) { return percent >= 0 && percent <= 100 ? percent : fallback; }

// The whole text must be one int. Empty text, "40%" and a number too large for int all give
// nullopt, so a missing field and a malformed one look the same to the caller.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A "#RRGGBB" at the start of `text`.
std::optional<long> Rgb(std::string_view text) {
  // Text after the seventh byte is allowed, so callers can read a run of colours by stepping 7
  // bytes at a time.
  if (text.size() < 7 || text[0] != '#') return std::nullopt;
  long value = 0;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, value, 16);
  if (error != std::errc() || end != text.data() + 7) return std::nullopt;
  return value;
}

std::string HexOf(long rgb) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string out = "#";
  // Six hex digits, highest first, with leading zeros kept: 0x0000FF gives "#0000FF".
  for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[static_cast<std::size_t>((rgb >> shift) & 0xF)];
  return out;
}

// "#RRGGBB" repeated, or "none".
std::string SaneColor(std::string_view color) {
  std::string out;
  // The strict comparison keeps the result shorter than kColorSize. Reading stops at the first
  // malformed colour but keeps those before it: "#00ffff#zz" gives "#00FFFF".
  while (!color.empty() && out.size() + 7 < kColorSize) {
    const std::optional<long> rgb = Rgb(color);
    if (!rgb) break;
    out += HexOf(*rgb);
    color.remove_prefix(7);
  }
  return out.empty() ? "none" : out;
}

// The colour for a printer-supply colorantname ("cyan", "lightCyan").
std::string ColorOfColorant(std::string_view colorant) {
  std::string keyword = KeywordOf(colorant);
  // KeywordOf has made "lightCyan" into "light-cyan"; with a blank for the hyphen it matches the
  // table's "light cyan".
  for (char& c : keyword) c = c == '-' ? ' ' : c;
  if (keyword == "grey") keyword = "gray";
  for (const NamedColor& named : kColors) {
    if (named.name == keyword) return HexOf(named.rgb);
  }
  return "none";
}

// A name for a supply the printer does not name: "Cyan toner cartridge".
std::string MadeUpName(const Supply& supply) {
  std::string name = supply.color == "none" ? "" : ColorNameOf(supply.color) + " ";
  std::string words = supply.type.empty() ? "supply" : supply.type;
  for (char& c : words) c = c == '-' ? ' ' : c;
  name += words;
  // name[0] exists because an empty type was replaced by "supply" above; with no colour either,
  // the name is "Supply".
  name[0] = static_cast<char>(name[0] >= 'a' && name[0] <= 'z' ? name[0] - 'a' + 'A' : name[0]);
  return Bounded(name, kNameSize - 1);
}

// The value of `key` in a printer-supply string ("type=toner;level=40;").
std::string_view Field(std::string_view supply, std::string_view key) {
  while (!supply.empty()) {
    // Without a further ';' find gives npos, and the smaller value, the size, makes the rest of
    // the text the last pair. The same clamp below keeps remove_prefix in range.
    const std::size_t end = std::min(supply.find(';'), supply.size());
    const std::string_view pair = supply.substr(0, end);
    const std::size_t equals = pair.find('=');
    // The result is a view into the caller's string and lives no longer than it. The first pair
    // with the key wins, and a missing key reads like an empty value.
    if (equals != std::string_view::npos && pair.substr(0, equals) == key) return pair.substr(equals + 1);
    supply.remove_prefix(std::min(end + 1, supply.size()));
  }
  return {};
}

std::string Uneven(std::string_view first, std::size_t firstCount, std::string_view second, std::size_t secondCount) {
  return "the printer gives " + std::to_string(firstCount) + " " + std::string(first) + " but " +
         std::to_string(secondCount) + " " + std::string(second);
}

std::variant<std::vector<Supply>, std::string> FromPrinterSupply(const PrinterLists& lists) {
  const std::size_t count = lists.supply.size();
  if (!lists.supplyDescriptions.empty() && lists.supplyDescriptions.size() != count) {
    return Uneven("printer-supply values", count, "printer-supply-description values",
                  lists.supplyDescriptions.size());
  }
  // The marker lists' thresholds belong to the same supplies only when they
  // count as many.
  const bool thresholds = lists.lows.size() == count && lists.highs.size() == count;
  std::vector<Supply> out;
  for (std::size_t i = 0; i < count && i < kMaxSupplies; ++i) {
    const std::string_view text = lists.supply[i];
    Supply supply;
    supply.type = KeywordOf(Field(text, "type"));
    supply.color = ColorOfColorant(Field(text, "colorantname"));
    const std::optional<int> level = Number(Field(text, "level"));
    const std::optional<int> capacity = Number(Field(text, "maxcapacity"));
    const bool percentUnit = Field(text, "unit") == "percent";
    if (!level) {
      supply.level = kLevelUnknown;
    } else if (*level < 0) {
      // Negative levels are special values, not amounts, so they are never scaled by the capacity.
      supply.level = SaneLevel(*level);
    } else if (capacity && *capacity > 0 && *level <= *capacity) {
      // A level of 30 with a capacity of 40 gives 75; fractions are dropped, so 1 of 3 gives 33.
      // The product is made in long long because a large level times 100 can overflow int.
      supply.level = static_cast<int>(static_cast<long long>(*level) * 100 / *capacity);
    } else {
      // Without a usable capacity, a bare number is a percentage only if the unit says so.
      supply.level = percentUnit && *level <= 100 ? *level : kLevelUnknown;
    }
    if (thresholds) {
      supply.low = SanePercent(lists.lows[i], 0);
      supply.high = SanePercent(lists.highs[i], 100);
    }
    // A receptacle's level is the room left in it; shown is how full it is,
    // as the marker lists tell it.
    if (Field(text, "class") == "receptacleThatIsFilled") {
      // 30 % room left becomes 70 % full. Special values are negative and stay as they are.
      if (supply.level >= 0) supply.level = 100 - supply.level;
      // ReadingOf sees only type and thresholds, not the class. Low 0 with high below 100 makes
      // IsWaste true, so this receptacle is later judged by how full it is.
      if (!IsWaste(supply.type, supply.low, supply.high)) {
        supply.low = 0;
        supply.high = supply.high < 100 ? supply.high : 90;
      }
    }
    supply.name = i < lists.supplyDescriptions.size() ? Bounded(lists.supplyDescriptions[i], kNameSize - 1) : "";
    // Type and colour must be set before this, since the made-up name is built from them.
    if (supply.name.empty()) supply.name = MadeUpName(supply);
    out.push_back(std::move(supply));
  }
  return out;
}

std::variant<std::vector<Supply>, std::string> FromMarkers(const PrinterLists& lists) {
  const std::array<std::pair<std::string_view, std::size_t>, 6> sizes{{
      {"marker-levels", lists.levels.size()},
      {"marker-names", lists.names.size()},
      {"marker-colors", lists.colors.size()},
      {"marker-types", lists.types.size()},
      {"marker-low-levels", lists.lows.size()},
      {"marker-high-levels", lists.highs.size()},
  }};
  // Every list given counts as many as the first one given.
  const std::pair<std::string_view, std::size_t>* first = nullptr;
  for (const auto& size : sizes) {
    // An empty list means the printer did not give it, which is no mismatch.
    if (size.second == 0) continue;
    if (first == nullptr) {
      first = &size;
    } else if (size.second != first->second) {
      return Uneven(first->first, first->second, size.first, size.second);
    }
  }
  std::vector<Supply> out;
  // With all lists empty the result is an empty list of supplies, not an error.
  const std::size_t count = first != nullptr ? first->second : 0;
  for (std::size_t i = 0; i < count && i < kMaxSupplies; ++i) {
    Supply supply;
    supply.type = lists.types.empty() ? "" : KeywordOf(lists.types[i]);
    supply.color = lists.colors.empty() ? "none" : SaneColor(lists.colors[i]);
    supply.level = lists.levels.empty() ? kLevelUnknown : SaneLevel(lists.levels[i]);
    // The fallbacks 0 and 100 act as "no threshold": no level is below 0, and a high of 100 does
    // not mark a waste box.
    supply.low = lists.lows.empty() ? 0 : SanePercent(lists.lows[i], 0);
    supply.high = lists.highs.empty() ? 100 : SanePercent(lists.highs[i], 100);
    supply.name = lists.names.empty() ? "" : Bounded(lists.names[i], kNameSize - 1);
    if (supply.name.empty()) supply.name = MadeUpName(supply);
    out.push_back(std::move(supply));
  }
  return out;
}

}  // namespace

std::variant<std::vector<Supply>, std::string> SuppliesOf(const PrinterLists& lists) {
  return lists.supply.empty() ? FromMarkers(lists) : FromPrinterSupply(lists);
}

std::string KeywordOf(std::string_view type) {
  std::string out;
  for (const char c : type) {
    if (out.size() >= kTypeSize - 1) break;
    // "tonerCartridge" becomes "toner-cartridge". A leading capital gets no hyphen, and a finished
    // keyword passes through unchanged, so calling this twice does no harm.
    if (IsUpper(c) && !out.empty() && out.back() != '-') out += '-';
    const unsigned char byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte >= 0x7F ? '-' : Lower(c);
  }
  // One step may add a hyphen and a letter, which can overshoot the limit by one character.
  return out.substr(0, kTypeSize - 1);
}

bool IsWaste(std::string_view type, int low, int high) {
  const std::string keyword = KeywordOf(type);
  const std::string_view word = keyword;
  constexpr std::string_view kWaste = "waste";
  const bool first = word == kWaste || word.starts_with("waste-");
  const bool last = word.ends_with("-waste");
  if (first || last) return true;
  // A box not named as waste is known by its thresholds: low 0 and high 90 count as waste, low 0
  // and high 100 do not.
  return low == 0 && high >= 0 && high < 100;
}

Reading ReadingOf(std::string_view type, int level, int low, int high) {
  Reading reading;
  reading.waste = IsWaste(type, low, high);
  // Must come before the range check, which would turn this special value into an unknown level.
  if (level == kLevelSomeRemains) {
    reading.measure = Measure::kSomeRemains;
    return reading;
  }
  if (level < 0 || level > 100) {
    return reading;  // unknown: never shown as empty
  }
  reading.measure = Measure::kPercent;
  reading.percent = level;
  if (reading.waste) {
    // A waste box is nearly full at its high level where the printer sets
    // one below 100, else at 90 %.
    const int nearlyFull = high > 0 && high < 100 ? high : 90;
    // For a waste box, low means nearly full and empty means full: with high 85, a level of 85
    // sets low, and only 100 sets empty.
    reading.low = level >= nearlyFull;
    reading.empty = level >= 100;
  } else {
    // The threshold itself is not yet low: with low 10, level 9 is low and level 10 is not.
    reading.low = level < low;
    reading.empty = level == 0;
  }
  return reading;
}

std::string ColorNameOf(std::string_view color) {
  std::string out;
  while (!color.empty()) {
    const std::optional<long> rgb = Rgb(color);
    if (!rgb) break;
    const NamedColor* nearest = &kColors[0];
    long best = LONG_MAX;
    for (const NamedColor& named : kColors) {
      long distance = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        // Squared differences of blue, green and red are summed. "#FF9900" differs from orange
        // only in green, by 12, so its distance is 144 and it is named orange.
        const long d = ((*rgb >> shift) & 0xFF) - ((named.rgb >> shift) & 0xFF);
        distance += d * d;
      }
      if (distance < best) {
        best = distance;
        nearest = &named;
      }
    }
    out += (out.empty() ? "" : " and ") + std::string(nearest->name);
    color.remove_prefix(7);
  }
  return out.empty() ? "no colour" : out;
}

// Black is 0, so text without a colour, such as "none", needs a value of its own.
long FirstColorOf(std::string_view color) { return Rgb(color).value_or(-1); }

std::vector<ItemValue> ItemsOf(const std::vector<Supply>& list) {
  std::vector<ItemValue> items;
  const auto text = [&items](std::uint32_t item, std::uint32_t instance, std::string value) {
    ItemValue entry;
    entry.item = item;
    entry.instance = instance;
    entry.isText = true;
    entry.text = std::move(value);
    items.push_back(std::move(entry));
  };
  const auto number = [&items](std::uint32_t item, std::uint32_t instance, int value) {
    ItemValue entry;
    entry.item = item;
    entry.instance = instance;
    entry.number = value;
    items.push_back(std::move(entry));
  };
  std::uint32_t instance = 0;
  for (const Supply& supply : list) {
    if (instance == kMaxSupplies) break;
    // Values are cleaned again here, so the items keep their limits whatever list the caller
    // passes.
    text(kNameItem, instance, Bounded(supply.name, kNameSize - 1));
    text(kColorItem, instance, SaneColor(supply.color));
    text(kTypeItem, instance, KeywordOf(supply.type));
    number(kLevelItem, instance, SaneLevel(supply.level));
    number(kLowItem, instance, SanePercent(supply.low, 0));
    number(kHighItem, instance, SanePercent(supply.high, 100));
    ++instance;
  }
  // Counts the supplies written, not the list's size, so it matches the instances above even when
  // the list was cut at kMaxSupplies. An empty list yields just this item, with 0.
  number(kCountItem, 0, static_cast<int>(instance));
  return items;
}

}  // namespace supplies
