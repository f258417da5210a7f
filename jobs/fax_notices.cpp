// The two fax notices: received faxes not yet looked at (g_bNewFax and the
// new-fax tray icon) and failed fax jobs (the failed-fax tray icon, blinking
// while some are unexamined). Checked at each InBox or failed-jobs event and
// at attachment. Main thread.
#include <cstdint>
#include <mutex>

#include "app/monitor_wnd.h"
#include "status/status_record.h"
#include "status/tray_animation.h"

namespace {

constexpr std::uint32_t kFailedJobsSetKind = 3;

// The two shown states of the failed-fax notice.
struct FailedNotice {
  UINT icon;
  UINT tipText;
  BOOL bAlert;   // the failed state: the icon blinks
};
constexpr FailedNotice kFailedState{IDI_FAX_FAILED, IDS_FAX_FAILED_TIP, TRUE};
constexpr FailedNotice kSpoolingState{IDI_FAX_SPOOLING, IDS_FAX_SPOOLING_TIP, FALSE};

void ShowFailedNotice(CMonitorWnd& window, const FailedNotice& notice, bool add) {
  CString tip;
  tip.LoadString(notice.tipText);
  g_hFailedIcon = LoadIconResource(notice.icon);
  window.m_bFailedFaxAlert = notice.bAlert;
  if (add) {
    window.AddTrayIcon(&window, ID_TRAYICON_FAILED, WM_FAILED_ICON_NOTIFY, g_hFailedIcon, tip);
  } else {
    window.ModifyTrayIcon(&window, ID_TRAYICON_FAILED, WM_FAILED_ICON_NOTIFY, g_hFailedIcon, tip);
  }
}

}  // namespace

// Only the value 1 of the folder's new-faxes field counts; an unreadable
// folder counts as no new faxes.
void CMonitorWnd::CheckInbox() {
  FolderAttributes attributes{};
  const bool newFaxes =
      KSTATUS_OK(VrnReadFolderAttributes(m_nInboxFolderId, &attributes, 0)) && attributes.wNewFaxes == 1;
  {
    std::lock_guard lock(g_statusLock);
    g_bNewFax = newFaxes ? TRUE : FALSE;
  }
  if (newFaxes && !m_bInboxIconShown) {
    g_hInboxIcon = LoadIconResource(IDI_NEW_FAX);
    CString tip;
    tip.LoadString(IDS_NEW_FAX_TIP);
    AddTrayIcon(this, ID_TRAYICON_INBOX, WM_INBOX_ICON_NOTIFY, g_hInboxIcon, tip);
  } else if (!newFaxes && m_bInboxIconShown) {
    DeleteTrayIcon(this, ID_TRAYICON_INBOX);
  }
}

// The notice moves between none, spooling and failed; a check that finds the
// state it shows makes no tray call. When the set cannot be made nothing
// changes.
void CMonitorWnd::CheckFailedJobs() {
  VRNID set = 0;
  std::uint16_t count = 0;
  if (!KSTATUS_OK(VrnEstablishSet(kFailedJobsSetKind, m_nFailedJobsId, 0, &set, &count))) return;
  if (count != 0) {
    std::uint16_t unexamined = 0;
    VrnCountUnexaminedFailedJobs(m_nFailedJobsId, &unexamined);  // unreadable counts as 0: spooling
    const FailedNotice& wanted = unexamined != 0 ? kFailedState : kSpoolingState;
    if (!m_bFailedIconShown) {
      ShowFailedNotice(*this, wanted, true);
    } else if ((m_bFailedFaxAlert != 0) != (wanted.bAlert != 0)) {
      ShowFailedNotice(*this, wanted, false);
    }
  } else if (m_bFailedIconShown) {
    DeleteTrayIcon(this, ID_TRAYICON_FAILED);
  }
  VrnReleaseSet(set);
}

LRESULT CMonitorWnd::OnFailedJobsEvent(WPARAM, LPARAM) {
  CheckFailedJobs();
  return 1;
}
