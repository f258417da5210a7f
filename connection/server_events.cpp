// Registration for the job server's events, attachment of the device at the
// server's events, and the waiting shutdown carried out at a server event.
#include "connection/server_events.h"

#include "app/monitor_wnd.h"
#include "app/shutdown_state.h"
#include "connection/driver_threads.h"
#include "jobs/job_monitors.h"

namespace {

constexpr KSTATUS kNoInbox = 10;
// A slow answer once is a busy server; no answer to two polls in a row (the
// second on a new connection) is one that does not answer.
constexpr int kSilentPollsAway = 2;
// How many answered polls a returned server may hold no device before the
// device counts as unavailable.
constexpr int kPollsAwaitingDevice = 4;

// Registers `object` for `message` to the main window; the handle stays 0
// when the registration does not happen.
KSTATUS Register(VRNID object, std::uint32_t a, std::uint32_t b, VRNID* handle, CWnd* window, UINT message) {
  return VrnRegisterEventMsg(object, a, b, handle, window->GetSafeHwnd(), message);
}

void Unregister(VRNID* handle) {
  if (*handle == 0) return;
  VrnUnregisterEvent(*handle);  // result not looked at
  *handle = 0;
}

}  // namespace

std::uint16_t CountConnectedApplications() {
  VRNID set = 0;
  std::uint16_t count = 0;
  // The count is used whether or not the set was made.
  if (KSTATUS_OK(VrnEstablishAttributeSet(SERVER_OBJECT, ATTR_SET_KIND, ATTR_CONNECTED_APPS, 0, &set, &count))) {
    VrnReleaseAttrSet(set);
  }
  return count;
}

KSTATUS CMonitorWnd::RegisterServerEvents(VRNID userId) {
  Register(SERVER_OBJECT, 1, 0, &m_hServerEvent, this, WM_SERVER_EVENT);
  // This call reports success with a nonzero value.
  if (LOWORD(VuGetUserFolderByType(userId, FOLDER_TYPE_INBOX, &m_nInboxFolderId)) == 0) return kNoInbox;
  KSTATUS status = Register(m_nInboxFolderId, 1, 0, &m_hInboxEvent, this, WM_INBOX_EVENT);
  if (!KSTATUS_OK(status)) return status;
  status = VrnGetWellKnownId(WKID_FAILED_JOBS, &m_nFailedJobsId);
  if (!KSTATUS_OK(status)) return status;
  return Register(m_nFailedJobsId, 2, 3, &m_hFailedJobsEvent, this, WM_FAILED_JOBS_EVENT);
}

// The registration from an earlier attempt (an incompatible device, or one
// lost with another status than 34) is released first, so exactly the newest
// one is held.
void CMonitorWnd::AttachDevice() {
  if (!m_bLoggedIn) return;
  if (m_hInboxEvent != 0) CheckInbox();
  if (m_hFailedJobsEvent != 0) CheckFailedJobs();
  KSTATUS status = VrnGetDeviceID(&m_nDeviceId);
  // Not there because the job server started anew lost the driver's
  // attachment: attached again now, it is not announced as unavailable.
  if (LOWORD(status) == VRN_DEVICE_ABSENT && KeepDeviceAttached()) status = VrnGetDeviceID(&m_nDeviceId);
  if (KSTATUS_OK(status)) {
    Unregister(&m_hDeviceEvent);
    Register(m_nDeviceId, 1, 0, &m_hDeviceEvent, this, WM_DEVICE_EVENT);
    ReadDeviceIdentity();
  } else if (LOWORD(status) == VRN_DEVICE_ABSENT) {
    MarkDeviceGone();
  }
  RefreshStatus();
}

LRESULT CMonitorWnd::OnServerEvent(WPARAM, LPARAM) {
  // The refresh of an attachment may show the hardware notice, which the
  // window may not outlive.
  const HWND hwnd = GetSafeHwnd();
  if (m_bAttached) {
    const KSTATUS status = VrnCheckIfDeviceConnected(m_nDeviceId);
    if (!KSTATUS_OK(status)) {
      MarkDeviceGone();
      // Gone: the registration is void and the device is looked for at once.
      // Lost otherwise: the next server event tries again.
      if (LOWORD(status) == VRN_DEVICE_ABSENT) {
        Unregister(&m_hDeviceEvent);
        AttachDevice();
      }
    }
  } else {
    AttachDevice();
  }

  if (!::IsWindow(hwnd)) return 1;
  // May destroy the window: nothing may touch this object afterwards.
  RunWaitingShutdown();
  return 1;
}

// Known by this program's own wait, not by the server's shutdown state:
// every desktop on the job server sees that state, and a restart of the job
// server resets it while the wait goes on. A shutdown already running is
// not begun again.
void CMonitorWnd::RunWaitingShutdown() {
  if (g_pWaitText == nullptr || g_bShuttingDown) return;
  if (CountConnectedApplications() != 0) {
    m_bAppsConnected = TRUE;
    return;
  }
  m_bAppsConnected = FALSE;
  Shutdown();
}

void CMonitorWnd::UnregisterEvents() {
  Unregister(&m_hDeviceEvent);
  Unregister(&m_hServerEvent);
  if (m_hInboxEvent != 0) {
    Unregister(&m_hInboxEvent);
    m_nInboxFolderId = 0;
  }
  if (m_hFailedJobsEvent != 0) {
    Unregister(&m_hFailedJobsEvent);
    m_nFailedJobsId = 0;
  }
}

void CMonitorWnd::NotePollResult(KSTATUS status) {
  if (!m_bLoggedIn) return;
  m_nSilentPolls = VrnServerSilent(status) ? m_nSilentPolls + 1 : 0;
  if (VrnServerNotAnswering(status) || m_nSilentPolls >= kSilentPollsAway) {
    if (!m_bServerAway) OnServerNotAnswering();
  } else if (m_bServerAway && KSTATUS_OK(status)) {
    OnServerAnswersAgain();
  }
}

// The job monitors end by themselves: their reads fail while the server is
// away. The refresh shows the server's state instead of the device's.
void CMonitorWnd::OnServerNotAnswering() {
  m_bServerAway = TRUE;
  RefreshStatus();
}

// The events the library owes after restoring the registrations were
// delivered inside the poll, while the server still counted as away; the
// attachment here reads everything again. A job server started anew holds
// no device until a driver attaches it again (on the device driver's thread
// here, on the server machine for a client): meanwhile the server still
// counts as away, for a few polls at most, so that a device about to come
// back is not announced as unavailable.
void CMonitorWnd::OnServerAnswersAgain() {
  RequestDeviceAttachAgain();
  VRNID device = 0;
  if (!KSTATUS_OK(VrnGetDeviceID(&device)) && ++m_nPollsAwaitingDevice < kPollsAwaitingDevice) return;
  m_nPollsAwaitingDevice = 0;
  m_bServerAway = FALSE;
  ClaimShutdownState();
  AttachDevice();
}
