// Stand-in of the network services library until it is built (issue #3): every call
// reports itself on standard error and fails.
#include "services/lanvo.h"
#include "services/not_built.h"

namespace {
constexpr KSTATUS kNotBuilt = 0xFFFF;
}  // namespace

KSTATUS LvoInitialize(LVOHANDLE*) {
  ReportNotBuilt("LvoInitialize", 3);
  return kNotBuilt;
}

KSTATUS LvoGetLocalHostName(LVOHANDLE, char*, int) {
  ReportNotBuilt("LvoGetLocalHostName", 3);
  return kNotBuilt;
}

KSTATUS LvoRefreshServerList() {
  ReportNotBuilt("LvoRefreshServerList", 3);
  return kNotBuilt;
}

KSTATUS LvoGetFirstConnection(LVOHANDLE, ServerConnectionEntry*) {
  ReportNotBuilt("LvoGetFirstConnection", 3);
  return kNotBuilt;
}

KSTATUS LvoGetNextConnection(LVOHANDLE, ServerConnectionEntry*) {
  ReportNotBuilt("LvoGetNextConnection", 3);
  return kNotBuilt;
}

KSTATUS LvoShutdown(LVOHANDLE) {
  ReportNotBuilt("LvoShutdown", 3);
  return kNotBuilt;
}
