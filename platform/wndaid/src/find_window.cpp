// Finding a running program's top-level window by its title, through the
// framework's desktop-wide window search.
#include <cstring>
#include <string>

#include "services/wndaid.h"

BOOL UIFindWindowApplication(WindowSearch* search) {
  if (search == nullptr) return FALSE;
  search->hWnd = 0;
  // The title may fill all 256 bytes without a terminating NUL.
  const std::string title(search->szTitle, strnlen(search->szTitle, sizeof search->szTitle));
  if (title.empty()) return FALSE;
  search->hWnd = FindWindow(nullptr, title.c_str());
  return search->hWnd != 0 ? TRUE : FALSE;
}
