// Statuses of the job server client library besides the server's (0 to 34,
// docs/protocol.md) and the client connection's (0x100 to 0x107,
// jobserver/client/client.h). Like all of them, their low 16 bits are not 0.
#pragma once

#include "services/status.h"

namespace vrn {

// The library is not open: no VrnInitialize (or VrnShutdown came since).
constexpr KSTATUS kStatusNotOpen = 0x110;
// The connection list knows no server of that host and DDS name.
constexpr KSTATUS kStatusUnknownServer = 0x111;
// Another thread held the library for longer than a call may wait.
constexpr KSTATUS kStatusBusy = 0x112;
// The server selection dialog had no server to offer.
constexpr KSTATUS kStatusNoServers = 0x113;
// The user cancelled the server selection dialog.
constexpr KSTATUS kStatusCancelled = 0x114;

}  // namespace vrn
