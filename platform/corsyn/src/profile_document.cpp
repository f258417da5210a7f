// The profile's text in memory, on the SimpleIni parser (char strings, ASCII
// letter case ignored in names, one value per key, no multi-line values).
#include "corsyn/profile_document.h"

#include <SimpleIni.h>

#include <algorithm>
#include <cstring>

namespace corsyn {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Non-empty, one line, no blanks at the ends: what the parser gives back
// unchanged.
bool IsCleanName(const char* name) {
  if (name == nullptr || *name == '\0' || HasLineBreak(name)) {
    return false;
  }
  const std::size_t length = std::strlen(name);
  return !IsBlank(name[0]) && !IsBlank(name[length - 1]);
}

bool IsStorableSection(const char* section) { return IsCleanName(section) && std::strchr(section, ']') == nullptr; }

bool IsStorableKey(const char* key) {
  return IsCleanName(key) && std::strchr(key, '=') == nullptr && std::strchr("[;#", key[0]) == nullptr;
}

// The parser stops at a NUL and skips a UTF-8 byte order mark. It is meant
// to skip a line that opens a section with '[' but never closes it, but it
// takes such a line as the start of a section name that runs on into the
// next line, and a name holding a line break then changes the file's shape
// at every write. So those lines are dropped here, before it sees them.
std::string WithoutUnclosedSections(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.substr(0, 3) == kByteOrderMark) {
    text.remove_prefix(3);
  }
  std::string kept;
  kept.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(" \t");
    const bool unclosed =
        first != std::string_view::npos && line[first] == '[' && line.find(']', first) == std::string_view::npos;
    if (!unclosed) {
      kept.append(line);
    }
    if (end < text.size()) {
      kept.push_back(text[end]);
    }
    start = end + 1;
  }
  return kept;
}

}  // namespace

struct ProfileDocument::Impl {
  CSimpleIniA ini{/*a_bIsUtf8=*/false, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
};

ProfileDocument::ProfileDocument() : m_impl(std::make_unique<Impl>()) {}
ProfileDocument::~ProfileDocument() = default;
ProfileDocument::ProfileDocument(ProfileDocument&&) noexcept = default;
ProfileDocument& ProfileDocument::operator=(ProfileDocument&&) noexcept = default;

bool ProfileDocument::IsStorable(const char* section, const char* key, const char* value) {
  return IsStorableSection(section) && IsStorableKey(key) && value != nullptr && !HasLineBreak(value);
}

bool ProfileDocument::Parse(std::string_view text) {
  m_impl->ini.Reset();
  const std::string cleaned = WithoutUnclosedSections(text);
  if (m_impl->ini.LoadData(cleaned.data(), cleaned.size()) < 0) {
    m_impl->ini.Reset();
    return false;
  }
  return true;
}

const char* ProfileDocument::Find(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) {
    return nullptr;
  }
  return m_impl->ini.GetValue(section, key, nullptr);
}

bool ProfileDocument::Set(const char* section, const char* key, const char* value) {
  return IsStorable(section, key, value) && m_impl->ini.SetValue(section, key, value) >= 0;
}

bool ProfileDocument::Remove(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) {
    return false;
  }
  return m_impl->ini.Delete(section, key, /*a_bRemoveEmpty=*/true);
}

std::string ProfileDocument::Text() const {
  std::string text;
  m_impl->ini.Save(text);
  // A first name that starts with the bytes of a byte order mark would lose
  // them at the next parse; a leading empty line keeps them.
  if (text.compare(0, 3, kByteOrderMark) == 0) return std::string(1, '\n') + text;
  return text;
}

std::vector<ProfileEntry> ProfileDocument::Entries() const {
  using Names = CSimpleIniA::TNamesDepend;
  std::vector<ProfileEntry> entries;
  Names sections;
  m_impl->ini.GetAllSections(sections);
  sections.sort(CSimpleIniA::Entry::LoadOrder());
  // Keys outside any section come first in the file, whatever their order.
  std::stable_partition(sections.begin(), sections.end(), [](const auto& section) { return *section.pItem == '\0'; });
  for (const auto& section : sections) {
    Names keys;
    m_impl->ini.GetAllKeys(section.pItem, keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys) {
      entries.push_back({section.pItem, key.pItem, m_impl->ini.GetValue(section.pItem, key.pItem, "")});
    }
  }
  return entries;
}

}  // namespace corsyn
