// The pieces of the status server's resource table, one per file of res/
// (strings.cpp, menus.cpp, dialogs.cpp); resources.cpp joins them. The data
// is static and lives for the whole run.
#pragma once

#include <span>

#include "framework/resources.h"

namespace kvres {

// The string table, sorted by id, ids unique.
std::span<const StringResource> StringTable();
std::span<const MenuResource> MenuTable();
std::span<const DialogResource> DialogTable();

}  // namespace kvres
