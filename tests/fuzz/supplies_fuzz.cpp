// libFuzzer target for the supply rules: the input is a printer's supply
// attributes, one value a line, the first byte of each line naming its list
// (marker names, colours, types, levels, low and high levels, printer-supply
// and its descriptions). Whatever the printer says, the result is a sentence
// or at most 16 supplies whose texts fit their items and whose numbers are
// in range, and what a level means stays within 0 to 100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "supplies/supplies.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

int Number(std::string_view text) {
  long long value = 0;
  for (const char c : text.substr(0, 12)) value = value * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  const bool negative = !text.empty() && text[0] == '-';
  value = negative ? -value : value;
  return static_cast<int>(value % 2000000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  supplies::PrinterLists lists;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const std::string value(line.substr(1));
    switch (static_cast<unsigned char>(line[0]) % 8) {
      case 0: lists.names.push_back(value); break;
      case 1: lists.colors.push_back(value); break;
      case 2: lists.types.push_back(value); break;
      case 3: lists.levels.push_back(Number(value)); break;
      case 4: lists.lows.push_back(Number(value)); break;
      case 5: lists.highs.push_back(Number(value)); break;
      case 6: lists.supply.push_back(value); break;
      default: lists.supplyDescriptions.push_back(value); break;
    }
  }
  const auto result = supplies::SuppliesOf(lists);
  if (const auto* sentence = std::get_if<std::string>(&result)) {
    Check(!sentence->empty());
    return 0;
  }
  const auto& found = std::get<std::vector<supplies::Supply>>(result);
  Check(found.size() <= supplies::kMaxSupplies);
  for (const supplies::Supply& supply : found) {
    Check(!supply.name.empty() && supply.name.size() < supplies::kNameSize);
    Check(supply.color.size() < supplies::kColorSize && supply.type.size() < supplies::kTypeSize);
    Check(supply.level >= supplies::kLevelSomeRemains && supply.level <= 100);
    Check(supply.low >= 0 && supply.low <= 100 && supply.high >= 0 && supply.high <= 100);
    const supplies::Reading reading = supplies::ReadingOf(supply.type, supply.level, supply.low, supply.high);
    Check(reading.percent >= 0 && reading.percent <= 100);
    Check(reading.measure == supplies::Measure::kPercent || (!reading.low && !reading.empty));
    Check(!supplies::ColorNameOf(supply.color).empty());
  }
  Check(supplies::ItemsOf(found).size() == 6 * found.size() + 1);
  return 0;
}
