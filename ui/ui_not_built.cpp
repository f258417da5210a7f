// Stand-ins of the status window's behaviour, menus and device information
// dialog (issue #7) until they are built. Each reports itself on standard
// error; platform messages then get the framework's default handling.
#include "app/monitor_wnd.h"
#include "services/not_built.h"

// Gives CMonitorWnd members that report their own name through ReportNotBuilt and leave the
// window's fields alone. The platform message handlers then call Default(), which works on the
// message being handled, so the unnamed parameters are not needed. OnCommand differs: it reports
// nothing and passes its arguments to CFrameWnd.
BOOL CMonitorWnd::OnCommand(WPARAM wParam, LPARAM lParam) { return CFrameWnd::OnCommand(wParam, lParam); }
void CMonitorWnd::MinimizeToTray() { ReportNotBuilt("MinimizeToTray", 7); }
void CMonitorWnd::BuildSystemMenu() { ReportNotBuilt("BuildSystemMenu", 7); }
void CMonitorWnd::ShowPopupMenu(BOOL) { ReportNotBuilt("ShowPopupMenu", 7); }
void CMonitorWnd::OnAlwaysOnTop() { ReportNotBuilt("OnAlwaysOnTop", 7); }
void CMonitorWnd::OnUpdateAlwaysOnTop(CCmdUI*) { ReportNotBuilt("OnUpdateAlwaysOnTop", 7); }
void CMonitorWnd::OnHelp() { ReportNotBuilt("OnHelp", 7); }

// Answers 1 itself instead of asking Default(), the same reply as the handler in
// window_behaviour.cpp.
LRESULT CMonitorWnd::OnActivateMonitor(WPARAM, LPARAM) {
  ReportNotBuilt("OnActivateMonitor", 7);
  return 1;
}

void CMonitorWnd::OnActivateApp(BOOL, DWORD) {
  ReportNotBuilt("OnActivateApp", 7);
  Default();
}

int CMonitorWnd::OnMouseActivate(CWnd*, UINT, UINT) {
  ReportNotBuilt("OnMouseActivate", 7);
  // The default's answer must be returned, as it decides whether the click activates the window.
  return static_cast<int>(Default());
}

void CMonitorWnd::OnSysCommand(UINT, LPARAM) {
  ReportNotBuilt("OnSysCommand", 7);
  Default();
}

void CMonitorWnd::OnGetMinMaxInfo(MINMAXINFO*) {
  ReportNotBuilt("OnGetMinMaxInfo", 7);
  Default();
}

void CMonitorWnd::OnRButtonDown(UINT, CPoint) {
  ReportNotBuilt("OnRButtonDown", 7);
  Default();
}

void CMonitorWnd::OnRButtonUp(UINT, CPoint) {
  ReportNotBuilt("OnRButtonUp", 7);
  Default();
}

LRESULT CMonitorWnd::OnNcHitTest(CPoint) {
  ReportNotBuilt("OnNcHitTest", 7);
  // The platform's own hit code stands, so the top strip gets no special HTCAPTION answer here.
  return Default();
}

void CMonitorWnd::OnNcLButtonDown(UINT, CPoint) {
  ReportNotBuilt("OnNcLButtonDown", 7);
  Default();
}

void CMonitorWnd::OnNcLButtonUp(UINT, CPoint) {
  ReportNotBuilt("OnNcLButtonUp", 7);
  Default();
}

BOOL CMonitorWnd::OnQueryOpen() {
  ReportNotBuilt("OnQueryOpen", 7);
  // Returning 0 would refuse to open the minimised window.
  return static_cast<BOOL>(Default());
}

void CMonitorWnd::OnShowWindow(BOOL, UINT) {
  ReportNotBuilt("OnShowWindow", 7);
  Default();
}

void CMonitorWnd::OnDeviceInfo() { ReportNotBuilt("OnDeviceInfo", 7); }

void CMonitorWnd::OnUpdateDeviceInfo(CCmdUI* item) {
  ReportNotBuilt("OnUpdateDeviceInfo", 7);
  // Greys the item, so OnDeviceInfo cannot be chosen from it.
  item->Enable(FALSE);
}
