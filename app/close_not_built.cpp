// The close path until the confirmed, ordered shutdown is built (issue #7):
// every close route destroys the window at once, which ends the program.
// The end of the session and the wait box's shutdown request report that
// they are not built yet.
#include "app/monitor_wnd.h"
#include "services/not_built.h"

void CMonitorWnd::RequestClose() {
  ReportNotBuilt("RequestClose (closing without the ordered shutdown)", 7);
  DestroyWindow();
}

void CMonitorWnd::OnCloseCommand() { RequestClose(); }

void CMonitorWnd::OnClose() { RequestClose(); }

void CMonitorWnd::OnEndSession(BOOL) {
  ReportNotBuilt("OnEndSession (ending without the ordered shutdown)", 7);
  Default();
}

LRESULT CMonitorWnd::OnShutdownRequest(WPARAM, LPARAM) {
  ReportNotBuilt("OnShutdownRequest", 7);
  return 1;
}

void CMonitorWnd::Shutdown() {
  ReportNotBuilt("Shutdown (closing without the ordered shutdown)", 7);
  DestroyWindow();
}
