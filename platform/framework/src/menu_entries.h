// Inside the framework: a menu's items as a desktop that shows the menu
// itself (the tray's exported menu) reads them. Main thread.
#pragma once

#include <string>
#include <vector>

#include "framework/wnd.h"

namespace kfw {

struct MenuEntry {
  UINT id = 0;  // the command; 0 for a separator or a submenu
  std::string text;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::vector<MenuEntry> children;  // a submenu's items
};

// The items of `menu` after `owner`'s enabling handlers ran over them, as a
// menu shown with TrackPopupMenu would hold them.
std::vector<MenuEntry> ReadMenuEntries(CMenu& menu, CWnd* owner);

}  // namespace kfw
