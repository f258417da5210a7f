// The companion programs beside the status server: the desktop manager
// (Go To Manager, the new-fax icon) and the fax manager (the failed-fax
// icon), each brought to the front when running, started otherwise. Main
// thread.
#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "services/wndaid.h"

namespace {

// The platform's start reports success with a value above this.
constexpr UINT kStartFailedAtMost = 31;

// Brings up the program's window found by `title` (its normal state, in
// front), or else starts `commandLine`; a start that fails is reported with
// message `failureText` naming `programName`, after the user closed it. The
// window found, 0 when none was.
HWND BringUpOrStart(CMonitorWnd& window, const char* title, const char* commandLine, UINT failureText,
                    const char* programName) {
  WindowSearch search{};
  CopyBounded(search.szTitle, title);
  search.hWnd = 0;
  UIFindWindowApplication(&search);
  if (search.hWnd != 0) {
    ::ShowWindow(search.hWnd, SW_SHOWNORMAL);
    ::SetForegroundWindow(search.hWnd);
    return search.hWnd;
  }
  if (StartProgram(commandLine, SW_SHOWNORMAL) <= kStartFailedAtMost) {
    CString format;
    CString text;
    format.LoadString(failureText);
    text.Format(format, programName);
    window.ShowMessageBox(text, IDS_MESSAGE_CAPTION, MB_OK);
  }
  return 0;
}

}  // namespace

// The failure's message box may outlive the window.
void CMonitorWnd::GoToManager() {
  const HWND self = GetSafeHwnd();
  const HWND found = BringUpOrStart(*this, m_szOrlanWindow, m_szOrlanPath, IDS_ORLAN_START_FAILED, m_szOrlanExe);
  if (::IsWindow(self)) m_hOrlanWnd = found;
}

void CMonitorWnd::OnUpdateGoToManager(CCmdUI* item) { item->Enable(TRUE); }

// A desktop manager that was just started, or whose start failed, gets no
// message: only a window that was found does.
void CMonitorWnd::OpenInboxInManager() {
  const HWND self = GetSafeHwnd();
  GoToManager();
  if (::IsWindow(self) && m_hOrlanWnd != 0) ::PostMessage(m_hOrlanWnd, WM_MANAGER_NEWFAX, 0, 0);
}

void CMonitorWnd::OpenFaxManager() {
  BringUpOrStart(*this, m_szFaxManagerWindow, m_szFaxManagerPath, IDS_FAX_MANAGER_START_FAILED, m_szFaxManagerExe);
}
