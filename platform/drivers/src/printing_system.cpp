// The printing-system layer: makes sure this machine's job server runs,
// starting kestravon-jobd when nothing answers at its socket, and stops at
// the end only the daemon it started itself.
//
// Statuses of KvsInitialize: 0 the server answers; 1 the profile told the
// start to fail; 2 kestravon-jobd could not be started; 3 it did not come to
// serve within the limit (or ended on its own).
#include <sys/types.h>

#include <cstdio>
#include <mutex>

#include "jobd_process.h"
#include "lanvo/connections.h"
#include "services/drivers.h"
#include "start_rules.h"

namespace {

constexpr KSTATUS kConfiguredFailure = 1;
constexpr KSTATUS kCannotStart = 2;
constexpr KSTATUS kNotServing = 3;

// Real-time limits: they bound a real process, not a test's clock.
constexpr std::chrono::milliseconds kServeLimit{10000};
constexpr std::chrono::milliseconds kStopLimit{10000};

// The daemon this layer started, 0 when none.
struct OwnedDaemon {
  std::mutex mutex;
  pid_t pid = 0;
};

OwnedDaemon& Owned() {
  static OwnedDaemon owned;
  return owned;
}

void Report(const std::string& sentence) { std::fprintf(stderr, "Kestravon printing system: %s.\n", sentence.c_str()); }

}  // namespace

KSTATUS KvsInitialize() {
  if (!drivers::ApplyStartRule(drivers::PrintingStartRule())) {
    return kConfiguredFailure;
  }
  const lanvo::Connection local = lanvo::LocalServer();
  if (drivers::ServerAnswers(local.endpoint)) {
    return 0;
  }
  std::string error;
  const std::string program = drivers::JobdProgram();
  const pid_t pid = drivers::StartJobd(program, local.endpoint.path, error);
  if (pid == 0) {
    Report(error);
    return kCannotStart;
  }
  if (!drivers::WaitUntilServing(pid, local.endpoint, kServeLimit)) {
    Report(program + " did not come to serve at " + local.endpoint.path);
    return kNotServing;
  }
  OwnedDaemon& owned = Owned();
  const std::lock_guard lock(owned.mutex);
  owned.pid = pid;
  return 0;
}

void KvsShutdown() {
  drivers::ApplyPrintingStopDelay();
  OwnedDaemon& owned = Owned();
  const std::lock_guard lock(owned.mutex);
  if (owned.pid != 0) {
    drivers::StopProcess(owned.pid, kStopLimit);
    owned.pid = 0;
  }
}
