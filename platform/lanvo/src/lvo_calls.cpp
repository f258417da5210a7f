// The Lvo calls of services/lanvo.h: handles with a cursor over the
// process-wide server list, which LvoInitialize and LvoRefreshServerList read
// from the profile.
//
// Statuses: 0 success; 1 a handle that LvoInitialize did not give or that
// LvoShutdown ended; 2 a null pointer or a length below 1; 3 no (more)
// connections; 4 a host name cut to fit the caller's buffer.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lanvo/connections.h"
#include "services/lanvo.h"

namespace {

constexpr KSTATUS kOk = 0;
constexpr KSTATUS kBadHandle = 1;
constexpr KSTATUS kBadArgument = 2;
constexpr KSTATUS kNoMoreConnections = 3;
constexpr KSTATUS kNameCut = 4;

struct Listing {
  std::mutex mutex;
  std::vector<lanvo::Connection> servers;
  std::map<LVOHANDLE, std::size_t> cursors;  // handle -> index of the next entry
  LVOHANDLE lastHandle = 0;
};

Listing& TheListing() {
  static Listing listing;
  return listing;
}

// Copies at most size - 1 bytes and a zero; the rest of the field is zeroed.
// True when the whole text fitted.
bool CopyBounded(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  const std::size_t count = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), count);
  return count == text.size();
}

KSTATUS FillEntry(LVOHANDLE handle, ServerConnectionEntry* entry, bool first) {
  if (entry == nullptr) {
    return kBadArgument;
  }
  Listing& listing = TheListing();
  const std::lock_guard lock(listing.mutex);
  const auto cursor = listing.cursors.find(handle);
  if (cursor == listing.cursors.end()) {
    return kBadHandle;
  }
  if (first) {
    cursor->second = 0;
  }
  if (cursor->second >= listing.servers.size()) {
    return kNoMoreConnections;
  }
  const lanvo::Connection& server = listing.servers[cursor->second++];
  // Longer names are cut to the fields; an entry is never written beyond its 130 bytes.
  CopyBounded(entry->szHostName, sizeof entry->szHostName, server.hostName);
  CopyBounded(entry->szDdsName, sizeof entry->szDdsName, server.ddsName);
  return kOk;
}

}  // namespace

KSTATUS LvoInitialize(LVOHANDLE* handle) {
  if (handle == nullptr) {
    return kBadArgument;
  }
  std::vector<lanvo::Connection> servers = lanvo::ReadConnections();
  Listing& listing = TheListing();
  const std::lock_guard lock(listing.mutex);
  listing.servers = std::move(servers);
  // Handles count up and skip 0, so an ended handle is not given out again soon.
  do {
    ++listing.lastHandle;
  } while (listing.lastHandle == 0 || listing.cursors.contains(listing.lastHandle));
  listing.cursors[listing.lastHandle] = 0;
  *handle = listing.lastHandle;
  return kOk;
}

KSTATUS LvoGetLocalHostName(LVOHANDLE handle, char* buffer, int length) {
  if (buffer == nullptr || length < 1) {
    return kBadArgument;
  }
  const std::string name = lanvo::LocalHostName();
  Listing& listing = TheListing();
  const std::lock_guard lock(listing.mutex);
  if (!listing.cursors.contains(handle)) {
    return kBadHandle;
  }
  return CopyBounded(buffer, static_cast<std::size_t>(length), name) ? kOk : kNameCut;
}

KSTATUS LvoRefreshServerList() {
  std::vector<lanvo::Connection> servers = lanvo::ReadConnections();
  Listing& listing = TheListing();
  const std::lock_guard lock(listing.mutex);
  listing.servers = std::move(servers);
  return kOk;
}

KSTATUS LvoGetFirstConnection(LVOHANDLE handle, ServerConnectionEntry* entry) { return FillEntry(handle, entry, true); }

KSTATUS LvoGetNextConnection(LVOHANDLE handle, ServerConnectionEntry* entry) { return FillEntry(handle, entry, false); }

KSTATUS LvoShutdown(LVOHANDLE handle) {
  Listing& listing = TheListing();
  const std::lock_guard lock(listing.mutex);
  return listing.cursors.erase(handle) == 1 ? kOk : kBadHandle;
}
