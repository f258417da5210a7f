// JSON and text forms of a report.
#include "report.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "cli.h"

namespace ctl {
namespace {

// Builds a report as a tree of values and renders it as compact JSON or as indented lines. A tree
// starts from List or Record, is filled with Push or Set, and goes to PrintReport, which picks the
// form from the invocation. Json and WriteText both walk the tree recursively and share Scalar for
// plain values, though the text form prints strings without the quotes and escapes added here. A
// record keeps its names and values in two vectors matched by index.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

bool Nested(const Value::Kind kind) { return kind == Value::Kind::kList || kind == Value::Kind::kRecord; }

}  // namespace

Value::Value(bool flag) : m_kind(Kind::kBool), m_flag(flag) {}
Value::Value(std::int64_t number) : m_kind(Kind::kNumber), m_number(number) {}
Value::Value(std::string text) : m_kind(Kind::kText), m_text(std::move(text)) {}

Value Value::List() {
  Value list;
  list.m_kind = Kind::kList;
  return list;
}

Value Value::Record() {
  Value record;
  record.m_kind = Kind::kRecord;
  return record;
}

Value& Value::Set(const std::string& name, Value value) {
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    if (m_names[i] == name) {
      m_items[i] = std::move(value);
      return *this;
    }
  }
  // Both vectors grow together, so that index i stays one field.
  m_names.push_back(name);
  m_items.push_back(std::move(value));
  return *this;
}

// Adds no name, so it is for lists only: for a record, Json and WriteText read m_names at the same
// index.
Value& Value::Push(Value value) {
  m_items.push_back(std::move(value));
  return *this;
}

// A list or record would come out as null here, so callers test Nested first.
std::string Value::Scalar() const {
  switch (m_kind) {
    case Kind::kBool:
      return m_flag ? "true" : "false";
    case Kind::kNumber:
      return std::to_string(m_number);
    case Kind::kText:
      return Quoted(m_text);
    default:
      return "null";
  }
}

std::string Value::Json() const {
  if (!Nested(m_kind)) {
    return Scalar();
  }
  const bool record = m_kind == Kind::kRecord;
  std::string json = record ? "{" : "[";
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    json += i == 0 ? "" : ",";
    json += record ? Quoted(m_names[i]) + ":" : "";
    json += m_items[i].Json();
  }
  return json + (record ? "}" : "]");
}

void Value::WriteText(std::ostream& out, int indent) const {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const Value& item = m_items[i];
    const std::string label = m_kind == Kind::kRecord ? m_names[i] + ":" : "-";
    if (!Nested(item.m_kind)) {
      out << pad << label << ' ' << (item.m_kind == Kind::kText ? item.m_text : item.Scalar()) << '\n';
    } else if (item.m_items.empty()) {
      out << pad << label << (item.m_kind == Kind::kList ? " (none)" : "") << '\n';
    } else if (m_kind == Kind::kList && item.m_kind == Kind::kRecord) {
      // "- first: value" with the record's other fields under it.
      std::ostringstream record;
      item.WriteText(record, indent + 2);
      // The nested text already starts with indent + 2 spaces; they are cut from its first line
      // and replaced by the padding and "- ". At indent 0, "  item: 5" becomes "- item: 5", and
      // later fields stay aligned under it.
      out << pad << "- " << record.str().substr(pad.size() + 2);
    } else {
      out << pad << label << '\n';
      item.WriteText(out, indent + 2);
    }
  }
}

void PrintReport(const Invocation& invocation, const Value& report) {
  if (invocation.Json()) {
    std::cout << report.Json() << '\n';
  } else {
    report.WriteText(std::cout);
  }
  std::cout.flush();
}

std::string HexId(std::uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", id);
  return text;
}

}  // namespace ctl
