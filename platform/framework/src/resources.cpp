// The program's resources: the tables registered at start, searched newest
// first, by number or (bitmaps) by name.
#include "framework/resources.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Keeps the registered tables in one list, created on first use so that a registration during
// static initialisation already finds it. Each lookup goes through FindNewest, which walks the
// list backwards, so an entry registered later hides an older one with the same number or name.
// Nothing here locks the list, so registering must not overlap a lookup on another thread.
std::vector<ResourceTable>& Tables() {
  static std::vector<ResourceTable> tables;
  return tables;
}

// The first entry of the newest table that `matches`; null if none.
template <class Entry, class Field, class Match>
const Entry* FindNewest(Field field, Match matches) {
  const auto& tables = Tables();
  for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
    // The member pointer picks which of the table's lists is searched; within one table the first
    // match wins.
    for (const Entry& entry : (*table).*field) {
      if (matches(entry)) return &entry;
    }
  }
  return nullptr;
}

}  // namespace

void RegisterResources(const ResourceTable& table) { Tables().push_back(table); }

const char* FindStringResource(UINT id) {
  const StringResource* entry =
      FindNewest<StringResource>(&ResourceTable::strings, [id](const StringResource& s) { return s.id == id; });
  return entry ? entry->text : nullptr;
}

// Returns the bytes copied without the terminator: "Hello" into a buffer of size 4 stores "Hel"
// and returns 3.
int LoadStringResource(UINT id, char* buffer, int size) {
  // Size 0 must stop here: size - 1 would turn into a huge unsigned limit below.
  if (!buffer || size <= 0) return 0;
  const char* text = FindStringResource(id);
  if (!text) {
    buffer[0] = '\0';
    return 0;
  }
  const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

const MenuResource* FindMenuResource(UINT id) {
  return FindNewest<MenuResource>(&ResourceTable::menus, [id](const MenuResource& m) { return m.id == id; });
}

const DialogResource* FindDialogResource(UINT id) {
  return FindNewest<DialogResource>(&ResourceTable::dialogs, [id](const DialogResource& d) { return d.id == id; });
}

const BitmapResource* FindBitmapResource(UINT id) {
  return FindNewest<BitmapResource>(&ResourceTable::bitmaps, [id](const BitmapResource& b) { return b.id == id; });
}

const BitmapResource* FindBitmapResource(const char* name) {
  if (!name) return nullptr;
  // Resource names ignore letter case.
  return FindNewest<BitmapResource>(&ResourceTable::bitmaps, [name](const BitmapResource& b) {
    // Entries without a name are passed over, as strcasecmp must not get a null.
    return b.name && strcasecmp(b.name, name) == 0;
  });
}

const IconResource* FindIconResource(UINT id) {
  return FindNewest<IconResource>(&ResourceTable::icons, [id](const IconResource& i) { return i.id == id; });
}
