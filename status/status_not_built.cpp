// Stand-ins of the device status handlers and refresh until they are built
// (issue #5; the tray animation: issue #6). Each reports itself on standard
// error.
#include "app/monitor_wnd.h"
#include "services/not_built.h"

LRESULT CMonitorWnd::OnDeviceEvent(WPARAM, LPARAM) {
  ReportNotBuilt("OnDeviceEvent", 5);
  return 1;
}

LRESULT CMonitorWnd::OnInboxEvent(WPARAM, LPARAM) {
  ReportNotBuilt("OnInboxEvent", 5);
  return 1;
}

LRESULT CMonitorWnd::OnDeviceInfoClosed(WPARAM, LPARAM) {
  ReportNotBuilt("OnDeviceInfoClosed", 5);
  return 1;
}

void CMonitorWnd::UpdateTrayStatus() { ReportNotBuilt("UpdateTrayStatus", 6); }

void CMonitorWnd::AnimateFailedIcon() { ReportNotBuilt("AnimateFailedIcon", 6); }

void CMonitorWnd::RefreshStatus() { ReportNotBuilt("RefreshStatus", 5); }
