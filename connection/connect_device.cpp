// Moving the status server to another job server chosen by the user, with
// the fall-back to this machine's server and the start failure when no
// login remains. Main thread.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "services/corsyn.h"
#include "services/vrn.h"

namespace {

constexpr std::uint32_t kServerListRoom = 32;
constexpr std::uint32_t kServerEntryRoom = 64;

// The chosen entry's names must fit the status server's fields whole: a cut
// name would name another server.
bool NamesFit(const ServerConnectionEntry& entry, std::size_t hostRoom, std::size_t ddsRoom) {
  return strnlen(entry.szHostName, sizeof entry.szHostName) < hostRoom &&
         strnlen(entry.szDdsName, sizeof entry.szDdsName) < ddsRoom;
}

}  // namespace

// Enabled only when the client library knows more than one server.
void CMonitorWnd::OnUpdateConnectToDevice(CCmdUI* item) {
  item->Enable(FALSE);
  auto* list = static_cast<ServerListEntry*>(MemGlobalAlloc(kServerListRoom * sizeof(ServerListEntry)));
  if (list == nullptr) return;
  std::uint16_t count = 0;
  const KSTATUS status = VrnGetServersList(list, kServerListRoom, &count);
  MemGlobalFree(list);
  if (KSTATUS_OK(status) && count > 1) item->Enable(TRUE);
}

// The old login and registrations stay in place until the dialog has
// returned; the printing system and the device driver keep running.
void CMonitorWnd::OnConnectToDevice() {
  auto* entries =
      static_cast<ServerConnectionEntry*>(MemGlobalAlloc(kServerEntryRoom * sizeof(ServerConnectionEntry)));
  if (entries == nullptr) return;
  std::uint32_t index = 0;
  const HWND hwnd = GetSafeHwnd();
  const KSTATUS chosenStatus = VuSelectFromDDSServerDialog(m_szServerName, entries, &index);
  // The end of the session may have taken the window while the dialog was up.
  if (!::IsWindow(hwnd) || !KSTATUS_OK(chosenStatus) || index >= kServerEntryRoom) {
    MemGlobalFree(entries);
    return;
  }
  ServerConnectionEntry& chosen = entries[index];
  chosen.szHostName[sizeof chosen.szHostName - 1] = '\0';
  chosen.szDdsName[sizeof chosen.szDdsName - 1] = '\0';
  if (strcasecmp(chosen.szHostName, m_szServerName) == 0) {
    MemGlobalFree(entries);
    return;
  }
  if (!NamesFit(chosen, sizeof m_szServerName, sizeof m_szDdsName)) {
    std::fprintf(stderr, "kestravon-server: the server \"%s\" (%s) has a name longer than %zu characters; staying on %s\n",
                 chosen.szHostName, chosen.szDdsName, sizeof m_szServerName - 1, m_szServerName);
    MemGlobalFree(entries);
    return;
  }

  UnregisterEvents();
  LogoutFromServer();
  CopyBounded(m_szDdsName, chosen.szDdsName);
  CopyBounded(m_szServerName, chosen.szHostName);
  MemGlobalFree(entries);
  LoginToServer();
  if (!m_bLoggedIn) {
    if (!m_bServerInstalled) {
      ReportStartFailure();
      return;
    }
    ResolveServer();  // back to this machine's server
    LoginToServer();
    if (!m_bLoggedIn) {
      ReportStartFailure();
      return;
    }
  }
  RegisterServerEvents(m_nUserId);
  AttachDevice();
}
