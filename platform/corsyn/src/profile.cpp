// The profile operations of the system services: every call reads the file
// afresh, once, under a shared lock, and every change is a locked
// load-modify-replace, so that all programs sharing the file see each
// other's writes at once and lose none.
#include <algorithm>
#include <climits>
#include <cstring>

#include "corsyn/profile_document.h"
#include "corsyn/profile_path.h"
#include "corsyn/profile_snapshot.h"
#include "corsyn_status.h"
#include "profile_file.h"
#include "services/corsyn.h"

namespace corsyn {
namespace {

enum class Change { kChanged, kUnchanged, kFailed };

// Applies `change` to the file under the exclusive lock and writes the
// result back when something changed.
template <typename ChangeFunction>
KSTATUS ChangeProfile(ChangeFunction change) {
  const std::string named = ProfilePath();
  if (named.empty() || !MakeProfileFolder(named)) {
    return kStatusFileError;
  }
  // Writers of a linked profile lock the file that is replaced, whichever
  // path they were given.
  const std::string path = ProfileFileOf(named);
  ProfileLock lock(ProfileLockPath(path), LockMode::kExclusive);
  if (!lock.Held()) {
    return kStatusFileError;
  }
  // A file that exists but cannot be read is left alone rather than replaced
  // by one holding only this change.
  std::string text;
  ProfileDocument document;
  if (ReadProfileFile(path, text) == FileRead::kFailed || !document.Parse(text)) {
    return kStatusFileError;
  }
  switch (change(document)) {
    case Change::kUnchanged:
      return kStatusOk;
    case Change::kFailed:
      return kStatusBadArgument;
    case Change::kChanged:
      break;
  }
  return ReplaceProfileFile(path, document.Text()) ? kStatusOk : kStatusFileError;
}

// Copies as much of `text` as fits, always ending the buffer with a NUL.
// The two may overlap (a caller may pass its buffer as the default).
void CopyBounded(char* buffer, int length, const char* text) {
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t count = std::min(std::strlen(text), room);
  std::memmove(buffer, text, count);
  buffer[count] = '\0';
}

}  // namespace

ProfileDocument LoadProfile() {
  ProfileDocument document;
  const std::string named = ProfilePath();
  if (named.empty()) {
    return document;
  }
  const std::string path = ProfileFileOf(named);
  // Without a lock (read-only folder) the read still goes ahead: the rename
  // of every writer means a reader never sees a half-written file.
  ProfileLock lock(ProfileLockPath(path), LockMode::kShared);
  std::string text;
  if (ReadProfileFile(path, text) == FileRead::kOk) {
    document.Parse(text);
  }
  return document;
}

int ProfileDecimal(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  long long magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = std::min(magnitude * 10 + (*text - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  const long long value = negative ? -magnitude : std::min(magnitude, static_cast<long long>(INT_MAX));
  return static_cast<int>(value);
}

}  // namespace corsyn

using corsyn::Change;
using corsyn::ProfileDocument;

KSTATUS ReadProfileStr(const char* section, const char* key, char* buffer, int length, const char* defaultText) {
  if (buffer == nullptr || length <= 0) {
    return corsyn::kStatusBadArgument;
  }
  const ProfileDocument document = corsyn::LoadProfile();
  const char* value = document.Find(section, key);
  corsyn::CopyBounded(buffer, length, value != nullptr ? value : (defaultText != nullptr ? defaultText : ""));
  return value != nullptr ? corsyn::kStatusOk : corsyn::kStatusNotFound;
}

int ReadProfileInt(const char* section, const char* key, int defaultValue) {
  const ProfileDocument document = corsyn::LoadProfile();
  const char* value = document.Find(section, key);
  return value != nullptr ? corsyn::ProfileDecimal(value) : defaultValue;
}

KSTATUS WrtProfileString(const char* section, const char* key, const char* text) {
  if (!ProfileDocument::IsStorable(section, key, text)) {
    return corsyn::kStatusBadArgument;
  }
  return corsyn::ChangeProfile([&](ProfileDocument& document) {
    const char* old = document.Find(section, key);
    if (old != nullptr && std::strcmp(old, text) == 0) {
      return Change::kUnchanged;
    }
    return document.Set(section, key, text) ? Change::kChanged : Change::kFailed;
  });
}

int ProfileKeyExist(const char* section, const char* key) {
  return corsyn::LoadProfile().Find(section, key) != nullptr ? 1 : 0;
}

KSTATUS DeleteProfileKey(const char* section, const char* key) {
  if (section == nullptr || key == nullptr) {
    return corsyn::kStatusBadArgument;
  }
  return corsyn::ChangeProfile(
      [&](ProfileDocument& document) { return document.Remove(section, key) ? Change::kChanged : Change::kUnchanged; });
}
