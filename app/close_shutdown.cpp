// The close of the status window, which takes the whole peripheral system
// down: the confirmation, the wait for other applications, and the ordered
// shutdown that ends with the window destroyed. Main thread.
#include <new>
#include <optional>

#include "app/monitor_wnd.h"
#include "app/shutdown_state.h"
#include "connection/driver_threads.h"
#include "connection/server_events.h"
#include "jobs/device_data.h"
#include "jobs/job_monitors.h"
#include "ui/window_state.h"

WAITHANDLE g_hWaitMessage = 0;
WAITHANDLE g_hWaitButtonMessage = 0;
CString* g_pWaitText = nullptr;
CString* g_pWaitButtonText = nullptr;
CString* g_pWaitCaption = nullptr;

namespace {

KSTATUS ReadShutdownState(std::int16_t* state) {
  return VrnGetServerData(SD_SHUTDOWN_STATE, 0, ITEM_INT16, sizeof *state, state);
}

void WriteShutdownState(std::int16_t state) {
  VrnSetServerData(SD_SHUTDOWN_STATE, 0, ITEM_INT16, sizeof state, &state);  // result not looked at
}

int AskUser(CMonitorWnd* window, UINT textId, UINT type) {
  CString text;
  text.LoadString(textId);
  return window->ShowMessageBox(text, IDS_MESSAGE_CAPTION, type);
}

// Refused while a scan runs at the device or from the computer, and only
// then; other applications make the question a warning about them.
int ConfirmClose(CMonitorWnd* window) {
  if (CountConnectedApplications() == 0) return AskUser(window, IDS_CONFIRM_CLOSE, MB_ICONWARNING | MB_YESNO);
  const std::optional<std::int32_t> activity = ReadDeviceInt(window->m_nDeviceId, DD_ACTIVITY);
  if (activity && (static_cast<std::uint32_t>(*activity) & (ACT_DEVICE_SCAN | ACT_HOST_SCAN)) != 0) {
    const int answer = AskUser(window, IDS_SCAN_BLOCKS_CLOSE, MB_ICONWARNING | MB_OK);
    return answer == kBoxWindowGone ? kBoxWindowGone : IDNO;
  }
  window->m_bAppsConnected = TRUE;
  return AskUser(window, IDS_CONFIRM_CLOSE_APPS, MB_ICONWARNING | MB_YESNO);
}

void DeleteWaitTexts() {
  delete g_pWaitText;
  delete g_pWaitButtonText;
  delete g_pWaitCaption;
  g_pWaitText = nullptr;
  g_pWaitButtonText = nullptr;
  g_pWaitCaption = nullptr;
}

void CloseWaitBox() {
  if (g_hWaitButtonMessage != 0) {
    UIEndWaitWithButtonMessage(g_hWaitButtonMessage);
  } else {
    UIEndWaitMessage(g_hWaitMessage);
  }
  g_hWaitButtonMessage = 0;
  g_hWaitMessage = 0;
}

}  // namespace

// Only the server machine asks, and only while logged in; a close already
// being confirmed, waiting or running there is ignored. A close during a
// login is deferred before anything is asked or written: it comes back at
// the next timer tick after the login and is confirmed then, so the state
// it would have written cannot make it ignore itself. A client machine's
// close writes no state: the shared job server's state is the server
// machine's.
void CMonitorWnd::RequestClose() {
  if (g_pWaitText != nullptr) return;  // this program's shutdown is under way
  if (m_bLoginBusy) {
    RemoveTrayIcons();
    m_bQuitPending = TRUE;
    return;
  }
  if (m_bServerInstalled && m_bLoggedIn) {
    std::int16_t state = SHUTDOWN_STATE_RUNNING;
    if (KSTATUS_OK(ReadShutdownState(&state)) && state != SHUTDOWN_STATE_RUNNING) return;
    WriteShutdownState(SHUTDOWN_STATE_CONFIRMING);
    m_bAppsConnected = FALSE;
    const int answer = ConfirmClose(this);
    if (answer == kBoxWindowGone) return;
    if (answer != IDYES) {
      WriteShutdownState(SHUTDOWN_STATE_RUNNING);
      return;
    }
  }
  if (IsJobServerMachine()) WriteShutdownState(SHUTDOWN_STATE_CONFIRMED);
  RemoveTrayIcons();
  // Where sway (or a Wayland desktop) put the window is its own choice: kept,
  // it would be where the next start on an X desktop puts the window.
  if (!DesktopPlacesWindows()) {
    CRect rect = g_rcBeforeMinimize;
    if (!m_bMinimized) GetWindowRect(&rect);
    SaveWindowPosition(rect.left, rect.top, rect.right, rect.bottom);
  }
  BeginShutdown();
}

// The server machine starts each run at 0, whatever an earlier run left (a
// 3, when other desktops kept the job server busy since), and keeps a close
// it confirmed at 2 over a restart of the job server, whose new run reset it.
void CMonitorWnd::ClaimShutdownState() {
  if (!IsJobServerMachine()) return;
  WriteShutdownState(g_pWaitText != nullptr ? SHUTDOWN_STATE_CONFIRMED : SHUTDOWN_STATE_RUNNING);
}

void CMonitorWnd::RemoveTrayIcons() {
  if (m_bMainIconShown) DeleteTrayIcon(this, ID_TRAYICON_MAIN);
  if (m_bInboxIconShown) DeleteTrayIcon(this, ID_TRAYICON_INBOX);
  if (m_bFailedIconShown) DeleteTrayIcon(this, ID_TRAYICON_FAILED);
  WithdrawDesktopNotices();
}

void CMonitorWnd::OnCloseCommand() { RequestClose(); }

void CMonitorWnd::OnClose() { RequestClose(); }

// With other applications connected the shutdown waits: for a server event
// that finds none left (OnServerEvent), or for the box's button. The timers
// keep running meanwhile, since the poll delivers those events.
void CMonitorWnd::BeginShutdown() {
  g_pWaitText = new (std::nothrow) CString;
  g_pWaitButtonText = new (std::nothrow) CString;
  g_pWaitCaption = new (std::nothrow) CString;
  if (g_pWaitText == nullptr) {
    DeleteWaitTexts();
    return;
  }
  // A close left pending by a failed start is carried out now: the timers go
  // back to their work, and the poll delivers what the wait needs.
  m_bQuitPending = FALSE;
  if (CountConnectedApplications() != 0 && g_pWaitButtonText != nullptr) {
    m_bAppsConnected = TRUE;
    g_pWaitText->LoadString(IDS_SHUTDOWN_WAIT_APPS);
    g_pWaitButtonText->LoadString(IDS_SHUTDOWN_IMMEDIATELY);
    CString caption;
    caption.LoadString(IDS_MESSAGE_CAPTION);
    if (g_pWaitCaption != nullptr) *g_pWaitCaption = caption;
    g_hWaitButtonMessage = UIBeginWaitWithButtonMessage(*g_pWaitText, *g_pWaitButtonText, caption, GetSafeHwnd(),
                                                        WM_SHUTDOWN_REQUEST);
    return;
  }
  g_pWaitText->LoadString(IDS_SHUTDOWN_WAIT);
  g_hWaitMessage = UIBeginWaitMessage(*g_pWaitText);
  Shutdown();
}

// Every result is ignored and every wait is bounded, so the shutdown always
// ends, with the window destroyed: nothing may touch this object afterwards.
// A client machine's shutdown ends its own session only: the shutdown state
// and the device's conditions belong to the server machine, whose device the
// other desktops still show.
void CMonitorWnd::Shutdown() {
  if (IsJobServerMachine()) WriteShutdownState(SHUTDOWN_STATE_SHUTTING_DOWN);
  if (g_hWaitButtonMessage != 0 && g_pWaitText != nullptr) {
    g_pWaitText->LoadString(IDS_SHUTDOWN_WAIT);
    UIEnableButtonInWaitMessage(g_hWaitButtonMessage, FALSE);
    UISetWaitWithButtonMessage(g_hWaitButtonMessage, *g_pWaitText);
  }
  // Every way out passes here, the end of the session included: no notice
  // of this program outlives it.
  WithdrawDesktopNotices();
  // Before the timers stop: the job monitors leave their loops when they see it.
  g_bShuttingDown = TRUE;
  for (UINT_PTR* timer : {&m_nAnimationTimer, &m_nPollTimer, &m_nFaxFailedTimer, &m_nPrinterBusyTimer}) {
    if (*timer == 0) continue;
    KillTimer(*timer);
    *timer = 0;
  }
  UnregisterEvents();
  WaitForJobMonitors();
  // Cleared while the device is still attached: the driver's stop detaches
  // it, and the server refuses the items of a device that is gone.
  if (IsJobServerMachine()) ClearDeviceConditions();
  StopDeviceDriverThread();
  LogoutFromServer();
  StopPrintingSystemThread();
  DestroyDriverSemaphores();
  if (g_pWaitText != nullptr) CloseWaitBox();
  DeleteWaitTexts();
  DestroyWindow();
}

LRESULT CMonitorWnd::OnShutdownRequest(WPARAM, LPARAM) {
  Shutdown();
  return 1;
}

// Nothing is asked. A session that really ends cannot wait for the other
// applications: a shutdown left waiting for them runs at once, so that the
// drivers stop and the login ends before the program does.
void CMonitorWnd::OnEndSession(BOOL ending) {
  if (m_bLoginBusy) {
    m_bQuitPending = TRUE;
    return;
  }
  const HWND hwnd = GetSafeHwnd();
  if (g_pWaitText == nullptr) BeginShutdown();
  if (!::IsWindow(hwnd)) return;
  if (ending) {
    Shutdown();
    return;
  }
  Default();
}
