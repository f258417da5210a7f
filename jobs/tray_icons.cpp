// The three notification-area icons (main, new fax, failed fax): adding,
// changing and removing them, and what a click on each does. Main thread.
#include "app/bounded_text.h"
#include "app/monitor_wnd.h"

namespace {

BOOL& PresentFlag(CMonitorWnd& window, UINT iconId) {
  switch (iconId) {
    case ID_TRAYICON_INBOX:
      return window.m_bInboxIconShown;
    case ID_TRAYICON_FAILED:
      return window.m_bFailedIconShown;
    default:
      return window.m_bMainIconShown;
  }
}

TrayIconData IconData(CWnd* owner, UINT iconId, UINT callbackMessage, HICON icon, const char* tip) {
  TrayIconData data;
  data.hWnd = owner != nullptr ? owner->GetSafeHwnd() : 0;
  data.uID = iconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = callbackMessage;
  data.hIcon = icon;
  CopyBounded(data.szTip, tip != nullptr ? tip : "");  // a longer tip is cut to its first 63 characters
  return data;
}

}  // namespace

// A failed add still sets the present flag: the flags mirror what was asked.
BOOL CMonitorWnd::AddTrayIcon(CWnd* owner, UINT iconId, UINT callbackMessage, HICON icon, const char* tip) {
  PresentFlag(*this, iconId) = TRUE;
  const TrayIconData data = IconData(owner, iconId, callbackMessage, icon, tip);
  const BOOL result = NotifyTrayIcon(NIM_ADD, &data);
  if (icon != 0) DestroyIcon(icon);
  return result;
}

// Every change is handed on, also one equal to the last (the animation tick
// asks 2.5 times a second, mostly for the same picture and tip): the
// platform's tray keeps what it shows and passes on only what differs.
BOOL CMonitorWnd::ModifyTrayIcon(CWnd* owner, UINT iconId, UINT callbackMessage, HICON icon, const char* tip) {
  const TrayIconData data = IconData(owner, iconId, callbackMessage, icon, tip);
  const BOOL result = NotifyTrayIcon(NIM_MODIFY, &data);
  if (icon != 0) DestroyIcon(icon);
  return result;
}

BOOL CMonitorWnd::DeleteTrayIcon(CWnd* owner, UINT iconId) {
  PresentFlag(*this, iconId) = FALSE;
  TrayIconData data;
  data.hWnd = owner != nullptr ? owner->GetSafeHwnd() : 0;
  data.uID = iconId;
  return NotifyTrayIcon(NIM_DELETE, &data);
}

// The three tests are made one after the other: a double click arrives as a
// left press followed by a double click, and each does its part.
LRESULT CMonitorWnd::OnTrayNotify(WPARAM, LPARAM lParam) {
  const auto mouseMessage = static_cast<UINT>(lParam);
  if (mouseMessage == WM_LBUTTONDBLCLK) SetForegroundWindow();
  if (mouseMessage == WM_LBUTTONDOWN) {
    if (m_bMinimized) {
      ShowWindow(SW_RESTORE);
    } else {
      DrawCaptionStrip(TRUE);
      if (GetForegroundWindow() != this) SetForegroundWindow();
      if (!m_bAlwaysOnTop) Invalidate(TRUE);
    }
  }
  if (mouseMessage == WM_RBUTTONDOWN) ShowPopupMenu(TRUE);
  return 1;
}

LRESULT CMonitorWnd::OnInboxIconNotify(WPARAM, LPARAM lParam) {
  if (static_cast<UINT>(lParam) == WM_LBUTTONDOWN) OpenInboxInManager();
  return 1;
}

LRESULT CMonitorWnd::OnFailedIconNotify(WPARAM, LPARAM lParam) {
  if (static_cast<UINT>(lParam) == WM_LBUTTONDOWN) OpenFaxManager();
  return 1;
}

namespace {

// What a desktop that lists tray icons by name shows of each: the notices ask
// to be looked at; only the main icon has a menu (the tray menu).
struct IconIdentity {
  UINT iconId;
  const char* name;
  UINT title;
  BOOL bNeedsAttention;
  bool trayMenu;
};
constexpr IconIdentity kIconIdentities[] = {
    {ID_TRAYICON_MAIN, "kestravon-server-status", IDS_TRAY_TITLE_MAIN, FALSE, true},
    {ID_TRAYICON_INBOX, "kestravon-server-new-fax", IDS_TRAY_TITLE_NEW_FAX, TRUE, false},
    {ID_TRAYICON_FAILED, "kestravon-server-failed-fax", IDS_TRAY_TITLE_FAILED_FAX, TRUE, false},
};
constexpr const char* kTrayCategory = "Hardware";

}  // namespace

void CMonitorWnd::DescribeTrayIcons() {
  for (const IconIdentity& identity : kIconIdentities) {
    TrayIconDescription description;
    CString title;
    title.LoadString(identity.title);
    CopyBounded(description.szId, identity.name);
    CopyBounded(description.szTitle, title);
    CopyBounded(description.szCategory, kTrayCategory);
    description.bNeedsAttention = identity.bNeedsAttention;
    description.pMenu = identity.trayMenu ? GetSystemMenu(FALSE) : nullptr;
    DescribeTrayIcon(GetSafeHwnd(), identity.iconId, &description);
  }
}
