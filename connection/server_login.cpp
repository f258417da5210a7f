// Which job server to use, the database check on the server machine, and
// the login and logout.
#include <cstring>
#include <strings.h>

#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "services/corsyn.h"
#include "services/lanvo.h"
#include "services/vrn.h"

namespace {

constexpr std::uint16_t kNetworkServicesDown = 10;
constexpr int kMaxConnections = 64;
constexpr const char* kLocalDdsName = "Kestravon";

}  // namespace

std::uint16_t CMonitorWnd::ResolveServer() {
  LVOHANDLE network = 0;
  if (!KSTATUS_OK(LvoInitialize(&network))) return kNetworkServicesDown;

  std::uint16_t status = 0;
  m_szServerName[0] = '\0';
  if (m_bServerInstalled) {
    if (!KSTATUS_OK(LvoGetLocalHostName(network, m_szServerName, sizeof m_szServerName))) {
      status = kNetworkServicesDown;
    }
    CopyBounded(m_szDdsName, kLocalDdsName);
  } else {
    ReadProfileStr("VrnUtil", "DefaultDDSServer", m_szServerName, sizeof m_szServerName, "");
    // A default server the list does not know is dropped; the login then
    // lets the utility library choose.
    if (m_szServerName[0] != '\0' && !FindServerConnection(m_szServerName, m_szDdsName, network)) {
      m_szServerName[0] = '\0';
    }
  }
  LvoShutdown(network);
  return status;
}

// A DDS name longer than the 48-character field counts as no match: a cut
// name would name another server, while without a match the utility
// library's login finds the full entry itself.
BOOL CMonitorWnd::FindServerConnection(const char* name, char* ddsName, LVOHANDLE network) {
  LvoRefreshServerList();
  auto* entries = static_cast<ServerConnectionEntry*>(MemGlobalAlloc(kMaxConnections * sizeof(ServerConnectionEntry)));
  if (entries == nullptr) return FALSE;
  if (!KSTATUS_OK(LvoGetFirstConnection(network, &entries[0]))) {
    MemGlobalFree(entries);
    return FALSE;
  }
  int filled = 1;
  while (filled < kMaxConnections && KSTATUS_OK(LvoGetNextConnection(network, &entries[filled]))) ++filled;

  BOOL found = FALSE;
  for (int i = 0; i < filled; ++i) {
    ServerConnectionEntry& entry = entries[i];
    entry.szHostName[sizeof entry.szHostName - 1] = '\0';
    entry.szDdsName[sizeof entry.szDdsName - 1] = '\0';
    if (strcasecmp(entry.szHostName, name) != 0) continue;
    if (std::strlen(entry.szDdsName) < sizeof m_szDdsName) {
      CopyBounded(ddsName, sizeof m_szDdsName, entry.szDdsName);
      found = TRUE;
    }
    break;
  }
  MemGlobalFree(entries);
  return found;
}

BOOL CMonitorWnd::CheckServerDatabase() {
  if (!m_bServerInstalled) return TRUE;
  if (!KSTATUS_OK(VrnInitialize())) return FALSE;

  BOOL usable = TRUE;
  VRNID user = 0;
  if (!KSTATUS_OK(VrnLoginDDS(m_szServerName, "", &user, 1, 0))) {
    usable = FALSE;
  } else {
    VRNID root = 0;
    VrnGetWellKnownId(0, &root);  // result not looked at
    VRNID set = 0;
    std::uint16_t count = 0;
    if (KSTATUS_OK(VrnEstablishSet(5, root, 1, &set, &count)) && count != 0) {
      VrnReleaseSet(set);
    } else if (VuInitializeDB() == 0) {
      usable = FALSE;
    }
    if (!KSTATUS_OK(VrnLogoutDDS(0))) usable = FALSE;
  }
  if (!KSTATUS_OK(VrnShutdown())) usable = FALSE;
  return usable;
}

void CMonitorWnd::LoginToServer() {
  if (m_bLoggedIn || m_bQuitPending) return;
  m_bLoginBusy = TRUE;
  if (m_szServerName[0] == '\0') {
    if (KSTATUS_OK(VuLogin(&m_nUserId, &m_hUserLogin, 4))) {
      m_bLoggedIn = TRUE;
      VrnGetServerName(m_szServerName);
    } else {
      m_bLoggedIn = FALSE;
    }
  } else if (!KSTATUS_OK(VrnInitialize())) {
    m_bLoggedIn = FALSE;
  } else if (KSTATUS_OK(VrnLoginDDS(m_szServerName, m_szDdsName, &m_nUserId, 0, 1))) {
    m_bLoggedIn = TRUE;
  } else {
    VrnShutdown();
    m_bLoggedIn = FALSE;
  }
  m_bLoginBusy = FALSE;
  // A failed call leaves the old mode.
  if (m_bLoggedIn) VrnGetServerMode(&m_nServerMode);
}

void CMonitorWnd::LogoutFromServer() {
  if (m_hUserLogin != 0) {
    VuLogout(m_hUserLogin);
    m_bLoggedIn = FALSE;
    m_hUserLogin = 0;
  } else if (m_bLoggedIn) {
    VrnLogoutDDS(1);
    m_bLoggedIn = FALSE;
    VrnShutdown();
  }
}
