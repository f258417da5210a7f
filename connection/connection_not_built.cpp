// Stand-ins of the service connection until it is built (issue #4 for the
// driver threads, login and events; issue #7 for the switch of server). Each
// reports itself on standard error and fails, so the start-up chain stops
// with its failure message instead of pretending to run.
#include "app/monitor_wnd.h"
#include "services/not_built.h"

BOOL CMonitorWnd::StartPrintingSystem() {
  ReportNotBuilt("StartPrintingSystem", 4);
  m_bQuitPending = TRUE;
  return FALSE;
}

BOOL CMonitorWnd::StartDeviceDriver() {
  ReportNotBuilt("StartDeviceDriver", 4);
  m_bQuitPending = TRUE;
  return FALSE;
}

std::uint16_t CMonitorWnd::ResolveServer() {
  ReportNotBuilt("ResolveServer", 4);
  return 10;
}

BOOL CMonitorWnd::CheckServerDatabase() {
  ReportNotBuilt("CheckServerDatabase", 4);
  return FALSE;
}

void CMonitorWnd::LoginToServer() { ReportNotBuilt("LoginToServer", 4); }

KSTATUS CMonitorWnd::RegisterServerEvents(VRNID) {
  ReportNotBuilt("RegisterServerEvents", 4);
  return 10;
}

LRESULT CMonitorWnd::OnServerEvent(WPARAM, LPARAM) {
  ReportNotBuilt("OnServerEvent", 4);
  return 1;
}

void CMonitorWnd::OnConnectToDevice() { ReportNotBuilt("OnConnectToDevice", 7); }

void CMonitorWnd::OnUpdateConnectToDevice(CCmdUI* item) {
  ReportNotBuilt("OnUpdateConnectToDevice", 7);
  item->Enable(FALSE);
}
