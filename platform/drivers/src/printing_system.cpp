// The printing-system layer: makes sure this machine's job server runs,
// starting kestravon-jobd when nothing listens at its socket (a socket that
// systemd holds for a job server it starts on first use counts as
// listening), starts the daemon it started again whenever it ends unasked,
// and stops at the end only the daemon it started itself.
//
// Statuses of KvsInitialize: 0 the server answers; 1 the profile told the
// start to fail; 2 kestravon-jobd could not be started; 3 no job server came
// to serve within the limit (the started one, or the one that listens).
#include <sys/types.h>

#include <cstdio>
#include <mutex>

#include "jobd_process.h"
#include "jobd_supervisor.h"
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

// The daemon this layer started, under supervision while the layer runs.
struct OwnedDaemon {
  std::mutex mutex;
  drivers::JobdSupervisor supervisor;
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
  // Something listening is a job server that runs, or one that systemd
  // starts on this first use of its socket: it is waited for, never
  // replaced, and never ours to stop.
  if (drivers::Listening(local.endpoint)) {
    if (drivers::WaitUntilAnswers(local.endpoint, kServeLimit)) {
      return 0;
    }
    Report("the job server at " + local.endpoint.path + " does not answer");
    return kNotServing;
  }
  std::string error;
  const std::string program = drivers::JobdProgram();
  const pid_t pid = drivers::StartJobd(program, local.endpoint.path, error);
  if (pid == 0) {
    Report(error);
    return kCannotStart;
  }
  switch (drivers::WaitUntilServing(pid, local.endpoint, kServeLimit)) {
    case drivers::Serving::kByChild: {
      OwnedDaemon& owned = Owned();
      const std::lock_guard lock(owned.mutex);
      owned.supervisor.Supervise(pid, program, local.endpoint);
      return 0;
    }
    case drivers::Serving::kByAnother:
      return 0;
    case drivers::Serving::kNot:
      break;
  }
  Report(program + " did not come to serve at " + local.endpoint.path);
  return kNotServing;
}

void KvsShutdown() {
  drivers::ApplyPrintingStopDelay();
  OwnedDaemon& owned = Owned();
  const std::lock_guard lock(owned.mutex);
  owned.supervisor.Stop(kStopLimit);
}
