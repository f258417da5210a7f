// Reporting of operations whose library or subsystem is not built yet.
#include "services/not_built.h"

#include <errno.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

void ReportNotBuilt(const char* what, int issue) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!reported.insert(what).second) return;
  std::fprintf(stderr, "%s: %s is not built yet (issue #%d)\n", program_invocation_short_name, what, issue);
}
