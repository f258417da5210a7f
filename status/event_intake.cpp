// The main window's intake: the animation tick, the one-second poll of the
// job server, the two one-shot notices, the close requests repeated while a
// quit is pending, and the handlers of the device and received-fax folder
// events and of the device information dialog's closing. Main thread.
#include <mutex>

#include "app/monitor_wnd.h"
#include "app/shutdown_state.h"
#include "status/status_flags.h"
#include "status/status_record.h"
#include "ui/window_state.h"

void CMonitorWnd::OnTimer(UINT_PTR timerId) {
  if (m_bQuitPending) {
    // No close request while a message box of the window is open; the next
    // tick after it closes posts one.
    if (!m_bMessageBoxUp) PostMessage(WM_CLOSE, 0, 0);
    return;
  }
  switch (timerId) {
    case IDT_ANIMATION: {
      if (!m_bLoggedIn) return;
      // The series and its frame count from one moment of the record, which
      // a job monitor may be changing.
      StatusFlags flags;
      int frameCount = 0;
      {
        std::lock_guard lock(g_statusLock);
        flags = CopyStatusFlags();
        frameCount = g_nPictureFrameCount;
      }
      DrawStatusPicture(frameCount, flags);
      UpdateTrayStatus();
      if (m_bFailedFaxAlert) AnimateFailedIcon();
      UpdateDesktopNotices();
      return;
    }
    case IDT_POLL: {
      const HWND hwnd = GetSafeHwnd();
      // A failing poll delivers no events; one that finds no job server
      // answering is shown as such.
      const KSTATUS status = VrnPollEvents();
      if (!::IsWindow(hwnd)) return;
      NotePollResult(status);
      // A start that failed before registering for server events gets none:
      // a shutdown waiting for the other applications looks at each poll.
      if (::IsWindow(hwnd) && m_hServerEvent == 0 && g_hWaitButtonMessage != 0) RunWaitingShutdown();
      return;
    }
    case IDT_FAX_FAILED:
      KillTimer(IDT_FAX_FAILED);
      m_nFaxFailedTimer = 0;
      OnDeviceEvent(0, 0);
      return;
    case IDT_PRINTER_BUSY:
      KillTimer(IDT_PRINTER_BUSY);
      m_nPrinterBusyTimer = 0;
      OnDeviceEvent(0, 0);
      return;
    default:
      return;
  }
}

// During the fax-failed hold the event is dropped; the end of the hold runs
// one refresh that reads the device afresh. A hold that a job monitor asked
// for counts from the moment it composed the notice: the poll may deliver the
// job's end before the monitor's posted update starts the timer, and the
// monitor may compose it while this event reads the device.
LRESULT CMonitorWnd::OnDeviceEvent(WPARAM, LPARAM) {
  if (m_nFaxFailedTimer != 0) return 1;
  {
    std::lock_guard lock(g_statusLock);
    if (m_bFaxFailedHoldAsked) return 1;
  }
  ReadDeviceIdentity();
  RefreshStatusUnlessFaxFailedHeld();
  return 1;
}

// Only the texts that depend on new faxes change: the record is not reset and
// the device is not read.
LRESULT CMonitorWnd::OnInboxEvent(WPARAM, LPARAM) {
  CheckInbox();
  Invalidate(TRUE);
  g_nTrayFrame = 0;
  std::lock_guard lock(g_statusLock);
  g_bReloadIcon = TRUE;
  ComposeStatusText();
  return 1;
}

LRESULT CMonitorWnd::OnDeviceInfoClosed(WPARAM, LPARAM) {
  g_pDeviceInfoDlg = nullptr;
  return 1;
}
