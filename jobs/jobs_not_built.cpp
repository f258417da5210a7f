// Stand-ins of the tray icons, fax notices and companion programs (issue
// #6) and of the device identity (issue #5) until they are built. Each
// reports itself on standard error and fails.
#include "app/monitor_wnd.h"
#include "services/not_built.h"

BOOL CMonitorWnd::AddTrayIcon(CWnd*, UINT, UINT, HICON, const char*) {
  ReportNotBuilt("AddTrayIcon", 6);
  return FALSE;
}

LRESULT CMonitorWnd::OnTrayNotify(WPARAM, LPARAM) {
  ReportNotBuilt("OnTrayNotify", 6);
  return 1;
}

LRESULT CMonitorWnd::OnInboxIconNotify(WPARAM, LPARAM) {
  ReportNotBuilt("OnInboxIconNotify", 6);
  return 1;
}

LRESULT CMonitorWnd::OnFailedIconNotify(WPARAM, LPARAM) {
  ReportNotBuilt("OnFailedIconNotify", 6);
  return 1;
}

LRESULT CMonitorWnd::OnFailedJobsEvent(WPARAM, LPARAM) {
  ReportNotBuilt("OnFailedJobsEvent", 6);
  return 1;
}

void CMonitorWnd::GoToManager() { ReportNotBuilt("GoToManager", 6); }

void CMonitorWnd::OnUpdateGoToManager(CCmdUI* item) { item->Enable(TRUE); }

void CMonitorWnd::ReadDeviceIdentity() { ReportNotBuilt("ReadDeviceIdentity", 5); }

void CMonitorWnd::CheckInbox() { ReportNotBuilt("CheckInbox", 6); }

void CMonitorWnd::CheckFailedJobs() { ReportNotBuilt("CheckFailedJobs", 6); }
