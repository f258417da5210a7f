// Stand-in of the driver layers until it is built (issue #3): every call
// reports itself on standard error and fails.
#include "services/drivers.h"
#include "services/not_built.h"

namespace {
constexpr KSTATUS kNotBuilt = 0xFFFF;
}  // namespace

KSTATUS KvsInitialize() {
  ReportNotBuilt("KvsInitialize", 3);
  return kNotBuilt;
}

void KvsShutdown() { ReportNotBuilt("KvsShutdown", 3); }

KSTATUS MFDInitialize() {
  ReportNotBuilt("MFDInitialize", 3);
  return kNotBuilt;
}

void MFDShutDown() { ReportNotBuilt("MFDShutDown", 3); }
