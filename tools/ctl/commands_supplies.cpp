// `device supplies`: the device's supplies as the status server reads them
// (a table, or JSON), and `device supplies set`, which gives the simulated
// device supplies to show.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "report.h"
#include "session.h"
#include "supplies/supplies.h"

namespace ctl {
namespace {

constexpr std::uint32_t kSupplyItems[] = {supplies::kNameItem, supplies::kColorItem, supplies::kTypeItem,
                                          supplies::kLevelItem, supplies::kLowItem,   supplies::kHighItem};

std::int32_t Int32Of(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(word);
}

// The supply count; 0 when it was never written.
std::uint32_t ReadCount(Session& session, jobd::ObjectId device) {
  const jobd::client::ItemRequest request{supplies::kCountItem, 0, static_cast<std::uint8_t>(jobd::ItemType::kInt32), 4};
  std::vector<jobd::client::ItemResult> results;
  const std::uint32_t status = session.Server().ReadItems(device, std::span(&request, 1), &results);
  if ((status & 0xFFFF) == static_cast<std::uint32_t>(jobd::Status::kItemNotFound)) return 0;
  Check(status, "read the supply count");
  const std::int32_t count = results.empty() ? 0 : Int32Of(results[0].bytes);
  return count > 0 ? static_cast<std::uint32_t>(std::min<std::int32_t>(count, supplies::kMaxSupplies)) : 0;
}

std::vector<supplies::Supply> ReadSupplies(Session& session, jobd::ObjectId device) {
  std::vector<supplies::Supply> list;
  const std::uint32_t count = ReadCount(session, device);
  for (std::uint32_t instance = 0; instance < count; ++instance) {
    std::vector<jobd::client::ItemRequest> requests;
    for (const std::uint32_t item : kSupplyItems) {
      const bool text = item == supplies::kNameItem || item == supplies::kColorItem || item == supplies::kTypeItem;
      const std::size_t size = item == supplies::kNameItem ? supplies::kNameSize
                               : item == supplies::kColorItem ? supplies::kColorSize
                                                              : supplies::kTypeSize;
      requests.push_back({item, instance, static_cast<std::uint8_t>(text ? jobd::ItemType::kText : jobd::ItemType::kInt32),
                          static_cast<std::uint16_t>(text ? size : 4)});
    }
    std::vector<jobd::client::ItemResult> results;
    Check(session.Server().ReadItems(device, requests, &results), "read supply " + std::to_string(instance));
    const auto text = [&results](std::size_t i) { return std::string(results[i].bytes.begin(), results[i].bytes.end()); };
    list.push_back({text(0), text(1), text(2), Int32Of(results[3].bytes), Int32Of(results[4].bytes),
                    Int32Of(results[5].bytes)});
  }
  return list;
}

// "40 %", "70 % full", "unknown", "some remains".
std::string LevelText(const supplies::Reading& reading) {
  switch (reading.measure) {
    case supplies::Measure::kPercent:
      return std::to_string(reading.percent) + (reading.waste ? " % full" : " %");
    case supplies::Measure::kSomeRemains:
      return "some remains";
    case supplies::Measure::kUnknown:
      break;
  }
  return "unknown";
}

std::string StateText(const supplies::Reading& reading) {
  if (reading.empty) return reading.waste ? "full" : "empty";
  if (reading.low) return reading.waste ? "nearly full" : "low";
  return "";
}

Value SupplyReport(std::uint32_t instance, const supplies::Supply& supply) {
  const supplies::Reading reading = supplies::ReadingOf(supply.type, supply.level, supply.low, supply.high);
  Value report = Value::Record();
  report.Set("instance", instance).Set("name", supply.name).Set("color", supply.color);
  report.Set("colorName", supplies::ColorNameOf(supply.color)).Set("type", supply.type);
  report.Set("level", supply.level).Set("low", supply.low).Set("high", supply.high);
  report.Set("waste", reading.waste).Set("shown", LevelText(reading)).Set("state", StateText(reading));
  return report;
}

// "NAME,COLOUR,TYPE,LEVEL[,LOW[,HIGH]]" of --supply.
supplies::Supply ParseSupply(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma = text.find(','); ; comma = text.find(',', start)) {
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() < 4 || fields.size() > 6) {
    throw UsageError("--supply " + text + " is not NAME,COLOUR,TYPE,LEVEL[,LOW[,HIGH]]");
  }
  if (fields[0].empty() || fields[0].size() >= supplies::kNameSize) {
    throw UsageError("the supply name in --supply " + text + " needs 1 to 63 characters");
  }
  const bool color = fields[1] == "none" || (supplies::FirstColorOf(fields[1]) >= 0 && fields[1].size() % 7 == 0 &&
                                             fields[1].size() < supplies::kColorSize);
  if (!color) {
    throw UsageError("the colour in --supply " + text + " is not #RRGGBB (one or more) or none");
  }
  if (fields[2].empty() || fields[2].size() >= supplies::kTypeSize) {
    throw UsageError("the type in --supply " + text + " needs 1 to 31 characters (such as toner-cartridge)");
  }
  supplies::Supply supply;
  supply.name = fields[0];
  supply.color = fields[1];
  supply.type = supplies::KeywordOf(fields[2]);
  supply.level = static_cast<int>(ParseNumber(fields[3], supplies::kLevelSomeRemains, 100, "the level"));
  supply.low = fields.size() > 4 ? static_cast<int>(ParseNumber(fields[4], 0, 100, "the low level")) : 0;
  supply.high = fields.size() > 5 ? static_cast<int>(ParseNumber(fields[5], 0, 100, "the high level")) : 100;
  return supply;
}

jobd::client::ItemWrite WriteOf(const supplies::ItemValue& value) {
  return value.isText ? TextItem(value.item, value.text, value.instance)
                      : Int32Item(value.item, value.number, value.instance);
}

}  // namespace

int RunDeviceSupplies(const Invocation& invocation) {
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  const std::vector<supplies::Supply> list = ReadSupplies(session, device);
  if (invocation.Json()) {
    Value rows = Value::List();
    for (std::uint32_t i = 0; i < list.size(); ++i) rows.Push(SupplyReport(i, list[i]));
    Value report = Value::Record();
    report.Set("device", device).Set("supplies", std::move(rows));
    PrintReport(invocation, report);
    return kExitOk;
  }
  if (list.empty()) {
    std::printf("The device has no supplies to show.\n");
    return kExitOk;
  }
  std::printf("%-24s %-16s %-20s %-14s %s\n", "NAME", "COLOUR", "TYPE", "LEVEL", "STATE");
  for (const supplies::Supply& supply : list) {
    const supplies::Reading reading = supplies::ReadingOf(supply.type, supply.level, supply.low, supply.high);
    std::printf("%-24s %-16s %-20s %-14s %s\n", supply.name.c_str(), supplies::ColorNameOf(supply.color).c_str(),
                supply.type.c_str(), LevelText(reading).c_str(), StateText(reading).c_str());
  }
  return kExitOk;
}

int RunDeviceSuppliesSet(const Invocation& invocation) {
  std::vector<supplies::Supply> list;
  for (const std::string& text : invocation.Texts("--supply")) list.push_back(ParseSupply(text));
  if (list.size() > supplies::kMaxSupplies) {
    throw UsageError("at most 16 supplies can be given");
  }
  Session session(invocation);
  const jobd::ObjectId device = session.DeviceId();
  const std::uint32_t before = ReadCount(session, device);
  const std::vector<supplies::ItemValue> values = supplies::ItemsOf(list);
  for (std::size_t first = 0; first < values.size(); first += supplies::kItemsPerWrite) {
    std::vector<jobd::client::ItemWrite> writes;
    for (std::size_t i = first; i < values.size() && i < first + supplies::kItemsPerWrite; ++i) {
      writes.push_back(WriteOf(values[i]));
    }
    session.Write(device, writes, "write the supplies");
  }
  for (std::uint32_t instance = static_cast<std::uint32_t>(list.size()); instance < before; ++instance) {
    for (const std::uint32_t item : kSupplyItems) {
      // An instance already gone is what was wanted.
      session.Server().DeleteItem(device, item, instance);
    }
  }
  Value rows = Value::List();
  for (std::uint32_t i = 0; i < list.size(); ++i) rows.Push(SupplyReport(i, list[i]));
  Value report = Value::Record();
  report.Set("device", device).Set("supplies", std::move(rows));
  PrintReport(invocation, report);
  return kExitOk;
}

}  // namespace ctl
