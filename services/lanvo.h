// Network services library: this machine's host name and the list of known
// job server connections. Main thread only.
#pragma once

#include <cstdint>

#include "services/status.h"

using LVOHANDLE = std::uint32_t;

// A connection entry, 130 bytes: host name and DDS name, each zero-ended.
struct ServerConnectionEntry {
  char szHostName[64];
  char szDdsName[66];
};
static_assert(sizeof(ServerConnectionEntry) == 130);

KSTATUS LvoInitialize(LVOHANDLE* handle);
KSTATUS LvoGetLocalHostName(LVOHANDLE handle, char* buffer, int length);
KSTATUS LvoRefreshServerList();
KSTATUS LvoGetFirstConnection(LVOHANDLE handle, ServerConnectionEntry* entry);
KSTATUS LvoGetNextConnection(LVOHANDLE handle, ServerConnectionEntry* entry);
KSTATUS LvoShutdown(LVOHANDLE handle);
