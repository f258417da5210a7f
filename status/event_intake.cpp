// The main window's timer intake: the animation tick, the one-second poll of
// the job server, the two one-shot notices, and the close requests repeated
// while a quit is pending.
#include "app/monitor_wnd.h"
#include "status/status_record.h"

void CMonitorWnd::OnTimer(UINT_PTR timerId) {
  if (m_bQuitPending) {
    // No close request while a message box of the window is open; the next
    // tick after it closes posts one.
    if (!m_bMessageBoxUp) PostMessage(WM_CLOSE, 0, 0);
    return;
  }
  switch (timerId) {
    case IDT_ANIMATION:
      if (!m_bLoggedIn) return;
      DrawStatusPicture(g_nPictureFrameCount);
      UpdateTrayStatus();
      if (m_bFailedFaxAlert) AnimateFailedIcon();
      return;
    case IDT_POLL:
      // A failing poll simply delivers no events.
      VrnPollEvents();
      return;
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
