// Program entry decision: one copy per desktop, identified by the main
// window's title; a second start brings the first forward and ends.
#include "app/monitor_app.h"

#include <new>

#include "app/monitor_wnd.h"
#include "res/resource_ids.h"

CMonitorApp theApp;

BOOL CMonitorApp::InitInstance() {
  CString title;
  title.LoadString(IDS_MONITOR_TITLE);
  const HWND running = FindWindow(nullptr, title);
  if (running != 0) {
    // Posted, not sent: this copy neither waits for the other nor shows anything.
    ::PostMessage(running, WM_ACTIVATE_MONITOR, 0, 0);
    return FALSE;
  }

  // Without a main window nothing else can run; the program ends quietly.
  auto* window = new (std::nothrow) CMonitorWnd();
  if (window == nullptr) return FALSE;
  m_pMainWnd = window;

  const bool startInTray = m_lpCmdLine != nullptr && m_lpCmdLine[0] == 'I';
  window->ShowWindow(startInTray ? SW_HIDE : m_nCmdShow);
  return TRUE;
}
