// Centring a window of this process over its parent or the work area.
#include <algorithm>

#include "services/wndaid.h"

namespace {

// Moves `rect` (keeping its size) so that it lies inside `area` as far as
// its size allows; the top-left corner wins when it is larger than the area.
CRect KeepInside(CRect rect, const CRect& area) {
  const int dx = std::max(area.left - rect.left, std::min(0, area.right - rect.right));
  const int dy = std::max(area.top - rect.top, std::min(0, area.bottom - rect.bottom));
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

}  // namespace

KSTATUS UICenterWindow(HWND window) {
  CWnd* wnd = CWnd::FromHandle(window);
  if (wnd == nullptr) return UI_STATUS_BAD_HANDLE;
  CRect rect;
  wnd->GetWindowRect(&rect);
  const CRect area = GetWorkArea();
  CRect over = area;
  // A hidden parent (the status window in the tray) gives no place to centre on.
  if (const CWnd* parent = wnd->GetParent(); parent != nullptr && parent->IsWindowVisible()) {
    parent->GetWindowRect(&over);
  }
  const int left = over.left + (over.Width() - rect.Width()) / 2;
  const int top = over.top + (over.Height() - rect.Height()) / 2;
  const CRect placed = KeepInside({left, top, left + rect.Width(), top + rect.Height()}, area);
  wnd->MoveWindow(placed.left, placed.top, placed.Width(), placed.Height(), TRUE);
  return UI_STATUS_OK;
}
