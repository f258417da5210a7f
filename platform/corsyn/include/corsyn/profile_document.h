// The profile's text in memory: parse it, look up and change entries, write
// it back out. No file access and no locking (see profile_file.h for those);
// exposed for the fuzz target and tests. An object belongs to one thread.
//
// Format: an INI file of "[Section]" lines and "Key = value" lines. Section
// and key names compare with ASCII letter case ignored ("Common" and "COMMON"
// are one section); the spelling first stored is the one kept. Blanks around
// names and values are not part of them. Lines starting with ';' or '#' are
// comments and are kept with the entry they precede. Lines that are neither
// entries, sections nor comments are skipped and not written back. When a key
// appears twice in a section, the later line counts and only one is written
// back. Text after a NUL byte is ignored.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corsyn {

struct ProfileEntry {
  std::string section;
  std::string key;
  std::string value;
  bool operator==(const ProfileEntry&) const = default;
};

class ProfileDocument {
 public:
  ProfileDocument();
  ~ProfileDocument();
  ProfileDocument(ProfileDocument&&) noexcept;
  ProfileDocument& operator=(ProfileDocument&&) noexcept;

  // True when (section, key, value) can be stored so that it reads back the
  // same, apart from blanks at the ends of the value, which are dropped.
  // Names must be non-empty, without line breaks or blanks at either end; a
  // section name may not hold ']'; a key may not hold '=' nor start with '[',
  // ';' or '#'. A value may be empty but may not hold a line break ('\r' or
  // '\n'): such a value is refused rather than escaped, so that every program
  // reading the file sees what was written.
  static bool IsStorable(const char* section, const char* key, const char* value);

  // Replaces the content by the entries parsed from `text`. Any bytes are
  // accepted; false only when memory ran out (the document is then empty).
  bool Parse(std::string_view text);

  // The value of the key, or null when absent. The pointer stays valid until
  // the next change of the document.
  const char* Find(const char* section, const char* key) const;

  // Stores the value (a new key goes to the end of its section, a new
  // section to the end of the file). False, and no change, when not
  // IsStorable or out of memory.
  bool Set(const char* section, const char* key, const char* value);

  // Removes the key, and its section when that was the section's last key.
  // False when the key was not there.
  bool Remove(const char* section, const char* key);

  // The file text of the document.
  std::string Text() const;

  // Every entry in file order.
  std::vector<ProfileEntry> Entries() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace corsyn
