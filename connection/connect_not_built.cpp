// Stand-ins of the switch to another job server until it is built (issue
// #7). Each reports itself on standard error; the menu item stays disabled.
#include "app/monitor_wnd.h"
#include "services/not_built.h"

void CMonitorWnd::OnConnectToDevice() { ReportNotBuilt("OnConnectToDevice", 7); }

void CMonitorWnd::OnUpdateConnectToDevice(CCmdUI* item) {
  ReportNotBuilt("OnUpdateConnectToDevice", 7);
  item->Enable(FALSE);
}
