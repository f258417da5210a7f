// What a command reports: a small tree of values printed either as JSON (for
// scripts, with --json) or as indented "name: value" lines for people.
// Main thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ctl {

class Invocation;

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kText, kList, kRecord };

  // Implicit on purpose: reports are written as literals.
  Value() = default;
  Value(bool flag);
  Value(std::int64_t number);
  Value(std::uint32_t number) : Value(static_cast<std::int64_t>(number)) {}
  Value(int number) : Value(static_cast<std::int64_t>(number)) {}
  Value(std::string text);
  Value(const char* text) : Value(std::string(text)) {}

  static Value List();
  static Value Record();

  // A record's field (kept in the order set; setting a field again replaces it).
  Value& Set(const std::string& name, Value value);
  // A list's next element.
  Value& Push(Value value);

  // Compact JSON on one line; texts escaped (bytes above 0x7F are passed as they are).
  std::string Json() const;
  // Indented lines for people.
  void WriteText(std::ostream& out, int indent = 0) const;

 private:
  std::string Scalar() const;

  Kind m_kind = Kind::kNull;
  bool m_flag = false;
  std::int64_t m_number = 0;
  std::string m_text;
  std::vector<std::string> m_names;  // records
  std::vector<Value> m_items;        // records and lists
};

// Prints the report on standard output in the form the invocation asks for.
void PrintReport(const Invocation& invocation, const Value& report);

// "0x2000000"-style text of an object id.
std::string HexId(std::uint32_t id);

}  // namespace ctl
