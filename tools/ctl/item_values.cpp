// Item types, values as text, and reading an object's items.
#include "item_values.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "cli.h"
#include "session.h"

namespace ctl {
namespace {

using jobd::ItemType;

// Converts data items between command-line text, little-endian bytes and report values. For
// writing, TypeCode gives the code that EncodeItem takes to build an entry; for reading, an
// object's item list is turned into sized read requests whose results go through DescribeValue.
// Both read paths list the items first, because the stored type and length shape each request.
// Nothing here keeps state between calls, as the connection belongs to the session. Unusable text
// raises UsageError, and a missing item or a failed call raises ServiceError.
constexpr std::array<std::pair<std::string_view, ItemType>, 4> kTypes{{
    {"int16", ItemType::kInt16},
    {"int32", ItemType::kInt32},
    {"text", ItemType::kText},
    {"bytes", ItemType::kBytes},
}};

// The items the system gives a meaning to (device, job and server items).
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 34> kItemNames{{
    {1001, "state"},
    {1002, "status"},
    {1004, "total pages"},
    {1005, "page"},
    {1014, "name"},
    {1033, "activity"},
    {1034, "cassette state"},
    {1036, "printer condition"},
    {1037, "print job 1"},
    {1038, "print job 2"},
    {1039, "send job"},
    {1040, "receive job"},
    {1041, "device scan job"},
    {1042, "host scan job"},
    {1044, "print job 3"},
    {1045, "model"},
    {1049, "phone job"},
    {1060, "supply count"},
    {1061, "supply name"},
    {1062, "supply colour"},
    {1063, "supply type"},
    {1064, "supply level"},
    {1065, "supply low level"},
    {1066, "supply high level"},
    {1409, "scan page"},
    {1700, "phone number"},
    {6004, "connected applications"},
    {6008, "shutdown state"},
    {6503, "scanner state"},
    {6504, "port"},
    {11003, "fax number"},
    {11004, "fax heading"},
    {11006, "fax prefix"},
    {11104, "answer mode"},
}};

// The most a value can hold, so a text is requested without relying on its listed length.
constexpr std::uint16_t kTextReadSize = 4096;

std::uint8_t Code(ItemType type) { return static_cast<std::uint8_t>(type); }

// Lowest byte first: 258 with size 2 becomes 02 01. The shift works on the unsigned form, so a
// negative number gives its two's complement bytes and -2 becomes fe ff. Bits above `size` bytes
// are dropped, so the range has to be checked before the call.
std::vector<std::uint8_t> LittleEndian(std::int64_t value, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
  }
  return bytes;
}

// The inverse of LittleEndian, but without sign extension: fe ff gives 65534, and DescribeValue
// narrows that to the item's width to get -2 back. Missing bytes count as zero, an empty vector
// gives 0, and bytes after the eighth are ignored, which keeps the shift below 64.
std::int64_t FromLittleEndian(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  }
  return static_cast<std::int64_t>(value);
}

// Takes two digits per byte in either case: "0aFF" gives 10 and 255. A 0x prefix or a separator is
// refused, since neither is made of digits alone. Empty text gives an empty vector, which
// EncodeItem then refuses.
std::vector<std::uint8_t> HexBytes(const std::string& text) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::vector<std::uint8_t> bytes;
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t i = 0; i < lower.size(); i += 2) {
    const auto high = kDigits.find(lower[i]);
    // An odd last digit has no partner and counts as a bad one, so "abc" is refused and not
    // padded.
    const auto low = i + 1 < lower.size() ? kDigits.find(lower[i + 1]) : std::string_view::npos;
    if (high == std::string_view::npos || low == std::string_view::npos) {
      throw UsageError("the value " + text + " is not bytes written as pairs of hex digits");
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The size follows the type the value is read as, which may differ from the stored one; only bytes
// and unknown types use the listed length.
std::uint16_t ReadSize(std::uint8_t type, std::uint16_t storedLength) {
  switch (static_cast<ItemType>(type)) {
    case ItemType::kInt16:
      return 2;
    case ItemType::kInt32:
      return 4;
    case ItemType::kText:
      return kTextReadSize;
    default:
      return storedLength;
  }
}

std::vector<jobd::client::ItemInfo> ListItems(Session& session, jobd::ObjectId object) {
  std::vector<jobd::client::ItemInfo> items;
  Check(session.Server().ListItems(object, &items), "list the items of " + HexId(object));
  return items;
}

// A failed read leaves the value null while the other fields still appear, so one unreadable item
// does not hide the rest. The name field is left out for numbers that kItemNames lacks.
Value DescribeItem(const jobd::client::ItemInfo& info, const jobd::client::ItemResult& result) {
  Value record = Value::Record();
  record.Set("item", info.item);
  if (const std::string_view name = ItemName(info.item); !name.empty()) {
    record.Set("name", std::string(name));
  }
  record.Set("instance", info.instance);
  record.Set("type", TypeName(info.type));
  record.Set("value", result.status == 0 ? DescribeValue(info.type, result.bytes) : Value());
  return record;
}

}  // namespace

std::uint8_t TypeCode(std::string_view name) {
  for (const auto& [typeName, type] : kTypes) {
    if (typeName == name) {
      return Code(type);
    }
  }
  throw UsageError("--type " + std::string(name) + " is not one of int16, int32, text, bytes");
}

// An unknown code becomes "type " and its number instead of an error, so reports and messages can
// still show it. TypeCode does not accept that form back.
std::string TypeName(std::uint8_t code) {
  for (const auto& [typeName, type] : kTypes) {
    if (Code(type) == code) {
      return std::string(typeName);
    }
  }
  return "type " + std::to_string(code);
}

jobd::client::ItemWrite EncodeItem(std::uint32_t item, std::uint32_t instance, std::uint8_t type,
                                   const std::string& text) {
  switch (static_cast<ItemType>(type)) {
    case ItemType::kInt16:
      // The range covers signed and unsigned 16-bit numbers, so -1 and 65535 are both accepted and
      // both stored as ff ff; DescribeValue shows either as -1.
      return {item, instance, type, 2, LittleEndian(ParseNumber(text, -32768, 65535, "the value"), 2)};
    case ItemType::kInt32:
      return {item, instance, type, 4, LittleEndian(ParseNumber(text, INT32_MIN, UINT32_MAX, "the value"), 4)};
    case ItemType::kText:
      return TextItem(item, text, instance);
    default: {
      std::vector<std::uint8_t> bytes = HexBytes(text);
      // Checked before the narrowing to 16 bits below, which could otherwise cut a large count.
      if (bytes.empty() || bytes.size() > 4096) {
        throw UsageError("a bytes value holds 1 to 4096 bytes");
      }
      const auto size = static_cast<std::uint16_t>(bytes.size());
      return {item, instance, type, size, std::move(bytes)};
    }
  }
}

Value DescribeValue(std::uint8_t type, const std::vector<std::uint8_t>& bytes) {
  switch (static_cast<ItemType>(type)) {
    case ItemType::kInt16:
      return static_cast<std::int64_t>(static_cast<std::int16_t>(FromLittleEndian(bytes)));
    case ItemType::kInt32:
      return static_cast<std::int64_t>(static_cast<std::int32_t>(FromLittleEndian(bytes)));
    case ItemType::kText:
      return std::string(bytes.begin(), bytes.end());
    default:
      return HexText(bytes);
  }
}

std::string_view ItemName(std::uint32_t item) {
  const auto found = std::find_if(kItemNames.begin(), kItemNames.end(),
                                  [item](const auto& entry) { return entry.first == item; });
  return found == kItemNames.end() ? std::string_view() : found->second;
}

Value ReadAllItems(Session& session, jobd::ObjectId object) {
  const std::vector<jobd::client::ItemInfo> items = ListItems(session, object);
  Value list = Value::List();
  // A READ_ITEMS takes at most 64 entries; the reply must fit one frame, so
  // texts are read in small groups.
  constexpr std::size_t kGroup = 8;
  // With 20 items the groups start at 0, 8 and 16 and hold 8, 8 and 4. An object without items
  // causes no read and gives an empty list.
  for (std::size_t first = 0; first < items.size(); first += kGroup) {
    const std::size_t count = std::min(kGroup, items.size() - first);
    std::vector<jobd::client::ItemRequest> requests;
    for (std::size_t i = first; i < first + count; ++i) {
      requests.push_back({items[i].item, items[i].instance, items[i].type, ReadSize(items[i].type, items[i].length)});
    }
    std::vector<jobd::client::ItemResult> results;
    const std::uint32_t status = session.Server().ReadItems(object, requests, &results);
    // A nonzero status is not fatal while there is one result per request, because DescribeItem
    // looks at each result's own status. With another count the results cannot be matched to items
    // by position, so this throws: through Check for a nonzero status, otherwise with the two
    // counts.
    if (results.size() != count) {
      Check(status, "read the items of " + HexId(object));
      throw ServiceError("the job server's reply holds " + std::to_string(results.size()) + " of " +
                         std::to_string(count) + " items of " + HexId(object));
    }
    for (std::size_t i = 0; i < count; ++i) {
      list.Push(DescribeItem(items[first + i], results[i]));
    }
  }
  return list;
}

Value ReadOneItem(Session& session, jobd::ObjectId object, std::uint32_t item, std::uint32_t instance,
                  std::uint8_t type) {
  const std::vector<jobd::client::ItemInfo> items = ListItems(session, object);
  // Searching the list first tells an item that does not exist from one whose read fails.
  const auto stored = std::find_if(items.begin(), items.end(), [item, instance](const auto& info) {
    return info.item == item && info.instance == instance;
  });
  if (stored == items.end()) {
    throw ServiceError("item " + std::to_string(item) + " instance " + std::to_string(instance) + " of " +
                       HexId(object) + " was never written");
  }
  const std::uint8_t readType = type != 0 ? type : stored->type;
  // The length goes with readType: a stored int32 read as int16 asks for 2 bytes, and read as
  // bytes it asks for its listed length.
  const jobd::client::ItemRequest request{item, instance, readType, ReadSize(readType, stored->length)};
  std::vector<jobd::client::ItemResult> results;
  Check(session.Server().ReadItems(object, std::span(&request, 1), &results),
        "read item " + std::to_string(item) + " as " + TypeName(readType));
  return DescribeValue(readType, results.at(0).bytes);
}

}  // namespace ctl
