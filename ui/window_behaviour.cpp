// How the caption-less status window behaves: its remembered position, the
// drag by the top strip, activation, Always On Top, hiding into the tray and
// coming back, the system commands and the help. Main thread.
#include <cstdio>

#include "app/monitor_wnd.h"
#include "services/wndaid.h"
#include "ui/window_state.h"

namespace {

constexpr const char* kSectionPosition = "Monitor Position";
// The strip at the top of the window that drags it, in pixels.
constexpr int kCaptionStripHeight = 13;
constexpr int kMinTrackWidth = 36;
constexpr int kMinTrackHeight = 45;
constexpr DWORD kHelpTopic = 64288;

}  // namespace

// The two dots after each number are part of the stored format; the reader's
// decimal conversion stops before them.
void CMonitorWnd::SaveWindowPosition(int left, int top, int /*right*/, int /*bottom*/) {
  char leftText[16];
  char topText[16];
  std::snprintf(leftText, sizeof leftText, "%d..", left);
  std::snprintf(topText, sizeof topText, "%d..", top);
  WrtProfileString(kSectionPosition, "Monitor RectLeft", leftText);
  WrtProfileString(kSectionPosition, "Monitor RectTop", topText);
}

// ---- Dragging by the top strip ----

LRESULT CMonitorWnd::OnNcHitTest(CPoint point) {
  if (m_bMinimized) return Default();
  CRect rect;
  GetWindowRect(&rect);
  return point.y < rect.top + kCaptionStripHeight ? HTCAPTION : HTCLIENT;
}

// While the platform moves the window its style word is 0 (nothing for the
// platform to draw or resize); the saved word comes back at the release or at
// the move's system command.
void CMonitorWnd::OnNcLButtonDown(UINT hitTest, CPoint /*point*/) {
  if (hitTest == HTCAPTION && !m_bMinimized) {
    m_bCaptionDrag = TRUE;
    m_dwSavedStyle = GetStyle();
    if (m_bAppActive) SetStyle(0);
  }
  Default();
}

void CMonitorWnd::OnNcLButtonUp(UINT hitTest, CPoint /*point*/) {
  if (hitTest == HTCAPTION && m_bCaptionDrag && !m_bMinimized) {
    m_bCaptionDrag = FALSE;
    SetStyle(m_dwSavedStyle);
  }
  Default();
}

// A click in the client area activates without being swallowed.
int CMonitorWnd::OnMouseActivate(CWnd* /*topLevel*/, UINT hitTest, UINT /*message*/) {
  if (hitTest == HTCLIENT) return MA_ACTIVATE;
  if (m_bCaptionDrag) SetStyle(0);
  return static_cast<int>(Default());
}

// ---- Activation and size ----

void CMonitorWnd::OnActivateApp(BOOL active, DWORD /*threadId*/) {
  DrawCaptionStrip(active);
  m_bAppActive = active;
  Default();
}

void CMonitorWnd::OnGetMinMaxInfo(MINMAXINFO* info) {
  info->ptMinTrackSize.x = kMinTrackWidth;
  info->ptMinTrackSize.y = kMinTrackHeight;
  Default();
}

// ---- Commands ----

// The system menu's commands arrive here from the platform's own menu.
// 7004 and 7008 do nothing there; everything else is the platform's.
void CMonitorWnd::OnSysCommand(UINT id, LPARAM /*param*/) {
  if (m_bCaptionDrag && !m_bMinimized) {
    m_bCaptionDrag = FALSE;
    SetStyle(m_dwSavedStyle);
  }
  switch (id) {
    case ID_SYS_ALWAYS_ON_TOP:
      UpdateTopmostCheck(TRUE);
      return;
    case ID_SYS_GOTO_MANAGER:
      GoToManager();
      return;
    case ID_SYS_RESTORE:
    case SC_RESTORE:
      RestoreWindow();
      return;
    default:
      Default();
      return;
  }
}

// The tray menu's twins of the system commands arrive as ordinary commands
// and are taken before the routing table (so 7000 never reaches
// OnAlwaysOnTop). RequestClose may destroy the window: nothing follows it.
BOOL CMonitorWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case ID_SYS_ALWAYS_ON_TOP:
      UpdateTopmostCheck(TRUE);
      return TRUE;
    case ID_SYS_GOTO_MANAGER:
      GoToManager();
      return TRUE;
    case ID_SYS_RESTORE:
    case SC_RESTORE:
      RestoreWindow();
      return TRUE;
    case SC_CLOSE:
      RequestClose();
      return TRUE;
    default:
      return CFrameWnd::OnCommand(wParam, lParam);
  }
}

// ---- Always On Top ----

// While the window is in the tray only the setting and the check mark change;
// the z-order follows when it is shown again.
void CMonitorWnd::UpdateTopmostCheck(BOOL toggle) {
  if (toggle) m_bAlwaysOnTop = !m_bAlwaysOnTop;
  if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
    systemMenu->CheckMenuItem(ID_SYS_ALWAYS_ON_TOP, MF_BYCOMMAND | (m_bAlwaysOnTop ? MF_CHECKED : MF_UNCHECKED));
  }
  if (!m_bMinimized) ApplyZOrder();
}

void CMonitorWnd::ApplyZOrder() {
  CRect rect;
  GetWindowRect(&rect);
  SetWindowPos(m_bAlwaysOnTop ? &CWnd::wndTopMost : &CWnd::wndNoTopMost, rect.left, rect.top, rect.Width(),
               rect.Height(), SWP_SHOWWINDOW);
}

void CMonitorWnd::OnAlwaysOnTop() { UpdateTopmostCheck(TRUE); }

void CMonitorWnd::OnUpdateAlwaysOnTop(CCmdUI* item) { item->SetCheck(m_bAlwaysOnTop ? 1 : 0); }

// ---- The tray and back ----

void CMonitorWnd::MinimizeToTray() {
  GetWindowRect(&g_rcBeforeMinimize);
  m_bMinimized = TRUE;
  ShowWindow(SW_HIDE);
  UpdateTopmostCheck(FALSE);
}

// Shown again, the window clears m_bMinimized and takes its z-order in
// OnShowWindow. A topmost window that is shown is already in view.
void CMonitorWnd::RestoreWindow() {
  if (m_bMinimized) {
    ShowWindow(SW_RESTORE);
  } else if (!m_bAlwaysOnTop) {
    SetForegroundWindow();
    Invalidate(TRUE);
  }
}

void CMonitorWnd::OnShowWindow(BOOL show, UINT /*status*/) {
  if (show) {
    m_bMinimized = FALSE;
    ApplyZOrder();
  }
  Default();
}

BOOL CMonitorWnd::OnQueryOpen() {
  m_bMinimized = FALSE;
  ApplyZOrder();
  return static_cast<BOOL>(Default());
}

// Posted by a second copy of the program that found this window.
LRESULT CMonitorWnd::OnActivateMonitor(WPARAM, LPARAM) {
  if (m_bMainIconShown) {
    RestoreWindow();
  } else {
    ShowWindow(SW_SHOWNORMAL);
    SetForegroundWindow();
  }
  return 1;
}

// A help file that cannot be named leaves the path empty and the viewer
// refuses it; neither is reported.
void CMonitorWnd::OnHelp() {
  char helpFile[UI_HELP_PATH_SIZE];
  UIGetHelpFile(helpFile);
  ShowHelp(GetSafeHwnd(), helpFile, HELP_CONTEXT, kHelpTopic);
}
