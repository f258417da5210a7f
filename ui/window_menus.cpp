// The status window's two menus: the right-button menu beside the window,
// and the system menu, which is also the tray icon's menu. Main thread.
#include "app/monitor_wnd.h"
#include "ui/window_state.h"

namespace {

void AppendText(CMenu* menu, UINT id, UINT textId, UINT flags = MF_STRING) {
  CString text;
  text.LoadString(textId);
  menu->AppendMenu(flags, id, text);
}

}  // namespace

void CMonitorWnd::OnRButtonDown(UINT /*flags*/, CPoint /*point*/) {
  g_bRightButtonDown = TRUE;
  Default();
}

// The menu opens on the release, and only for a press that began in the
// client area.
void CMonitorWnd::OnRButtonUp(UINT /*flags*/, CPoint /*point*/) {
  if (g_bRightButtonDown) {
    ShowPopupMenu(FALSE);
    g_bRightButtonDown = FALSE;
  }
  Default();
}

// Menu 100 opens beside the window in any case, so where a keyboard request
// would have put it does not matter.
void CMonitorWnd::OnContextMenu(CWnd* /*window*/, CPoint /*point*/) { ShowPopupMenu(FALSE); }

// The chosen item arrives afterwards as an ordinary command.
void CMonitorWnd::ShowPopupMenu(BOOL fromTray) {
  constexpr UINT kFlags = TPM_RIGHTALIGN | TPM_RIGHTBUTTON;
  if (fromTray) {
    SetForegroundWindow();
    CPoint cursor;
    GetCursorPos(&cursor);
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) systemMenu->TrackPopupMenu(kFlags, cursor.x, cursor.y, this);
    return;
  }
  // Menu 100 opens to the left of the window, wherever the mouse is.
  CRect rect;
  GetWindowRect(&rect);
  CMenu menu;
  if (!menu.LoadMenu(IDR_MONITOR_MENU)) return;
  if (CMenu* popup = menu.GetSubMenu(0)) {
    if (m_nServerMode == 0) popup->RemoveMenu(ID_CONNECT_DEVICE, MF_BYCOMMAND);
    popup->TrackPopupMenu(kFlags, rect.left, rect.top, this);
  }
  menu.DestroyMenu();
}

// Built once, after the login has told the server mode.
void CMonitorWnd::BuildSystemMenu() {
  CMenu* systemMenu = GetSystemMenu(FALSE);
  if (!systemMenu) return;
  const UINT count = systemMenu->GetMenuItemCount();
  for (UINT i = 0; i < count; ++i) systemMenu->RemoveMenu(0, MF_BYPOSITION);

  AppendText(systemMenu, SC_RESTORE, IDS_SYS_RESTORE);
  AppendText(systemMenu, ID_SYS_GOTO_MANAGER, IDS_SYS_GOTO_MANAGER);
  AppendText(systemMenu, ID_SYS_ALWAYS_ON_TOP, IDS_SYS_ALWAYS_ON_TOP,
             MF_STRING | (m_bAlwaysOnTop ? MF_CHECKED : MF_UNCHECKED));
  if (m_nServerMode != 0) AppendText(systemMenu, ID_SYS_CONNECT_DEVICE, IDS_SYS_CONNECT_DEVICE);
  AppendText(systemMenu, ID_SYS_DEVICE_INFO, IDS_SYS_DEVICE_INFO);
  AppendText(systemMenu, ID_SYS_SUPPLIES, IDS_SYS_SUPPLIES);
  systemMenu->AppendMenu(MF_SEPARATOR);
  AppendText(systemMenu, SC_CLOSE, IDS_SYS_CLOSE);
}
