// Desktop notifications beside the tray notices: a new fax, a failed fax, the
// device unavailable and the job server not answering. Each stands while its
// condition holds: shown once when it begins, withdrawn when it ends. Main
// thread.
#include <mutex>

#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "app/shutdown_state.h"
#include "status/status_record.h"

namespace {

// The facts a notice's condition is read from, taken at one tick.
struct NoticeFacts {
  BOOL bNewFaxIcon;
  BOOL bFailedFaxAlert;
  int nStatusCode;
};

// One notice: when it stands, its texts (string numbers), and the action
// that does what a click on its tray icon does.
struct DesktopNotice {
  bool (*stands)(const NoticeFacts&);
  UINT summary;
  UINT body;
  UINT action;           // 0: no action
  UINT actionMessage;    // posted to the window as the icon's click
  UINT actionIcon;
};
constexpr DesktopNotice kDesktopNotices[] = {
    {[](const NoticeFacts& f) { return f.bNewFaxIcon != 0; }, IDS_NEW_FAX_TIP, IDS_NEW_FAX_IN_INBOX,
     IDS_NOTICE_OPEN_INBOX, WM_INBOX_ICON_NOTIFY, ID_TRAYICON_INBOX},
    {[](const NoticeFacts& f) { return f.bFailedFaxAlert != 0; }, IDS_FAX_FAILED_TIP, IDS_SEE_FAX_MANAGER,
     IDS_NOTICE_OPEN_FAX_MANAGER, WM_FAILED_ICON_NOTIFY, ID_TRAYICON_FAILED},
    {[](const NoticeFacts& f) { return f.nStatusCode == SC_DEVICE_UNAVAILABLE; }, IDS_DEVICE_UNAVAILABLE,
     IDS_PLEASE_CHECK, 0, 0, 0},
    {[](const NoticeFacts& f) { return f.nStatusCode == SC_SERVER_NOT_RESPONDING; }, IDS_SERVER_NOT_RESPONDING,
     IDS_TRYING_TO_RECONNECT, 0, 0, 0},
};
constexpr UINT kNoticeKeyBase = 1;  // a notice's key is its place in the table plus this
constexpr UINT kSupplyNoticeKeyBase = 32;  // the supplies' (jobs/supply_notices.cpp)

void CopyText(char* field, std::size_t size, UINT textId) {
  CString text;
  if (textId != 0) text.LoadString(textId);
  CopyBounded(field, size, text);
}

DesktopNoticeData NoticeData(HWND window, UINT key, const DesktopNotice& notice) {
  DesktopNoticeData data;
  data.hWnd = window;
  data.uKey = key;
  CopyText(data.szAppName, sizeof data.szAppName, IDS_MESSAGE_CAPTION);
  CopyText(data.szSummary, sizeof data.szSummary, notice.summary);
  CopyText(data.szBody, sizeof data.szBody, notice.body);
  if (notice.action != 0) {
    CopyText(data.szAction, sizeof data.szAction, notice.action);
    data.uActionMessage = notice.actionMessage;
    data.wActionParam = notice.actionIcon;
    data.lActionParam = WM_LBUTTONDOWN;
  }
  return data;
}

}  // namespace

// None while a close is under way: its confirmation withdrew them, and the
// wait for other applications keeps refreshing the status.
void CMonitorWnd::UpdateDesktopNotices() {
  if (!m_bDesktopNotices || g_pWaitText != nullptr) return;
  NoticeFacts facts{m_bInboxIconShown, m_bFailedIconShown && m_bFailedFaxAlert, SC_NONE};
  {
    std::lock_guard lock(g_statusLock);
    facts.nStatusCode = g_nStatusCode;
  }
  const HWND window = GetSafeHwnd();
  UINT key = kNoticeKeyBase;
  for (const DesktopNotice& notice : kDesktopNotices) {
    const UINT bit = 1u << (key - kNoticeKeyBase);
    const bool stands = notice.stands(facts);
    if (stands && !(m_nNoticesStanding & bit)) {
      const DesktopNoticeData data = NoticeData(window, key, notice);
      ShowDesktopNotice(&data);
      m_nNoticesStanding |= bit;
    } else if (!stands && (m_nNoticesStanding & bit)) {
      WithdrawDesktopNotice(window, key);
      m_nNoticesStanding &= ~bit;
    }
    ++key;
  }
}

void CMonitorWnd::WithdrawDesktopNotices() {
  const HWND window = GetSafeHwnd();
  for (UINT i = 0; i < std::size(kDesktopNotices); ++i) {
    if (m_nNoticesStanding & (1u << i)) WithdrawDesktopNotice(window, kNoticeKeyBase + i);
  }
  m_nNoticesStanding = 0;
  // The supplies' notices go with the window; what they told stays told.
  for (UINT i = 0; i < static_cast<UINT>(MAX_SUPPLIES); ++i) {
    if (m_nSupplyNoticesStanding & (1u << i)) WithdrawDesktopNotice(window, kSupplyNoticeKeyBase + i);
  }
  m_nSupplyNoticesStanding = 0;
}
