// Data item values as kestravon-ctl reads and writes them: type names, values
// given as text on the command line, values shown in reports, and every item
// of an object at once. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "report.h"

namespace ctl {

class Session;

// "int16", "int32", "text", "bytes" and their type codes; UsageError for
// another name.
std::uint8_t TypeCode(std::string_view name);
std::string TypeName(std::uint8_t code);

// The entry that writes `text` as a value of the type: a number for int16
// and int32 (decimal or 0x hex), the text itself, or bytes as hex digits.
// UsageError when the text is no such value.
jobd::client::ItemWrite EncodeItem(std::uint32_t item, std::uint32_t instance, std::uint8_t type,
                                   const std::string& text);

// A stored value for a report: a number, a text, or bytes as hex digits.
Value DescribeValue(std::uint8_t type, const std::vector<std::uint8_t>& bytes);

// What the system calls an item number ("activity", "model"); "" when it has
// no name.
std::string_view ItemName(std::uint32_t item);

// Every item of the object with its value: a list of records (item, name,
// instance, type, value), in the server's order.
Value ReadAllItems(Session& session, jobd::ObjectId object);

// One item read as `type`, or as its stored type when `type` is 0.
// ServiceError when it cannot be read.
Value ReadOneItem(Session& session, jobd::ObjectId object, std::uint32_t item, std::uint32_t instance,
                  std::uint8_t type);

}  // namespace ctl
