// kestravon-ippd: the printer bridge. Watches one IPP printer or CUPS queue
// and plays it as the device on the job server that the profile names: the
// device is attached while the printer answers and gone while it does not;
// its conditions, its printing activity and the job it prints are written
// page by page; its supplies at start, at the end of each job and every few
// minutes. It follows the printer's notifications where the printer
// takes a subscription, and otherwise asks the printer once a second; one
// request at a time either way. It detaches the device when it is told to
// stop (SIGTERM, SIGINT, SIGHUP) or, with --parent PID, when that process
// (its parent) has ended.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "device_items.h"
#include "ipp_printer.h"
#include "kestravon_version.h"
#include "printer_state.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr timespec kPollPause{1, 0};
// Levels change as a printer prints, and a cartridge may be changed while it
// is idle: read again at each job's end and this long after the last reading.
constexpr std::chrono::minutes kSupplyPeriod{3};
constexpr int kIdle = 3;  // printer-state

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) { g_stop = 1; }

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
}

// Waits for the next poll; a stop signal ends the wait early.
void Pause() {
  timespec rest = kPollPause;
  while (g_stop == 0 && nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

const ippd::PrintJob* ActiveJob(const std::vector<ippd::PrintJob>& jobs) {
  for (const ippd::PrintJob& job : jobs) {
    if (ippd::IsActive(job.state)) {
      return &job;
    }
  }
  return nullptr;
}

// One round: the printer, then its jobs while it is not idle or a job is
// followed, then the end of a followed job that the printer no longer works on.
// The printer's state; nullopt when it did not answer.
std::optional<int> Poll(ippd::IppPrinter& printer, ippd::DeviceItems& device) {
  const std::optional<ippd::PrinterView> view = printer.Printer();
  if (!view) {
    device.Gone();
    return std::nullopt;
  }
  ippd::PrinterShows shows{view->makeAndModel, ippd::ConditionsOf(view->reasons), std::nullopt};
  if (view->state != kIdle || device.FollowedJob() != 0) {
    const std::optional<std::vector<ippd::PrintJob>> jobs = printer.OpenJobs();
    if (!jobs) {
      device.Gone();
      return std::nullopt;
    }
    if (const ippd::PrintJob* active = ActiveJob(*jobs)) {
      shows.job = *active;
    }
    const int followed = device.FollowedJob();
    if (followed != 0 && (!shows.job || shows.job->id != followed)) {
      const std::optional<ippd::PrintJob> ended = printer.Job(followed);
      device.EndJob(ended ? ippd::EndStateOf(ended->state).value_or(ippd::kJobEnded) : ippd::kJobEnded);
    }
  }
  device.Show(shows);
  return view->state;
}

// The printer's supplies, written when they changed. Lists that do not fit
// together are the printer's fault: said once while they stay so, nothing
// written.
class SupplyWatch {
 public:
  // Reads the supplies when they are due: the device attached (again) since
  // the last reading, `jobEnded`, the period gone by, or `changedWhileIdle`:
  // a change the printer told while idle (the end of a job too short to be
  // followed, a cartridge changed), which happens a few times a job at most.
  void Refresh(ippd::IppPrinter& printer, ippd::DeviceItems& device, bool jobEnded, bool changedWhileIdle) {
    const auto now = std::chrono::steady_clock::now();
    const bool due = jobEnded || changedWhileIdle || device.SuppliesDue() || now >= m_last + kSupplyPeriod;
    if (!device.Attached() || !due) {
      return;
    }
    m_last = now;
    const std::optional<supplies::PrinterLists> lists = printer.Supplies();
    if (!lists) {
      return;  // the printer away: the next poll finds it out
    }
    auto found = supplies::SuppliesOf(*lists);
    if (const std::string* fault = std::get_if<std::string>(&found)) {
      if (*fault != m_fault) {
        std::fprintf(stderr, "kestravon-ippd: the printer's supply lists do not fit together (%s); they are not shown.\n",
                     fault->c_str());
      }
      m_fault = *fault;
      return;
    }
    m_fault.clear();
    device.ShowSupplies(std::get<std::vector<supplies::Supply>>(found));
  }

 private:
  std::chrono::steady_clock::time_point m_last{};  // of the last reading
  std::string m_fault;  // the sentence last said, so that it is said once
};

// What the printer's key check found, said on standard error: the key
// recorded at the first connection, and a refused key once while it stays
// refused (checked again at each connection, so that the printer is
// followed again once its new key is recorded).
class KeyNotice {
 public:
  void Tell(ippd::IppPrinter& printer) {
    if (const std::string recorded = printer.TakeRecorded(); !recorded.empty()) {
      std::fprintf(stderr, "kestravon-ippd: %s.\n", recorded.c_str());
    }
    const std::string& refusal = printer.Refusal();
    if (!refusal.empty() && refusal != m_said) {
      std::fprintf(stderr, "kestravon-ippd: not following the printer: %s.\n", refusal.c_str());
    }
    m_said = refusal;
  }

 private:
  std::string m_said;
};

bool Running(pid_t parent) { return g_stop == 0 && (parent == 0 || ::getppid() == parent); }

// Follows the printer until told to stop. While the printer keeps a
// subscription, it is asked again only after a change it tells, and once
// more a second later (a printer that learns a job's total as the job starts
// tells it only then); one that refuses subscriptions is asked every second.
void Follow(ippd::IppPrinter& printer, ippd::DeviceItems& device, pid_t parent) {
  const std::function<bool()> keepWaiting = [parent] { return Running(parent); };
  SupplyWatch supplies;
  KeyNotice key;
  int state = kIdle;
  int subscription = 0;
  bool refused = false;
  bool lookAgain = false;
  while (Running(parent)) {
    bool stale = true;
    bool told = false;  // the printer told of a change
    if (subscription != 0) {
      const ippd::Notice notice = printer.Changed(subscription, keepWaiting);
      told = notice == ippd::Notice::kChanged;
      if (notice == ippd::Notice::kForgotten) {
        subscription = 0;
      }
      stale = notice != ippd::Notice::kNothing || lookAgain;
      lookAgain = notice == ippd::Notice::kChanged;
    } else if (!refused) {
      // The first round, and after the printer forgot the subscription or
      // was away when it was asked for one: subscribe, then look.
      const std::optional<int> id = printer.Subscribe();
      subscription = id.value_or(0);
      refused = id && *id == 0;
    }
    // A job ends when the bridge's followed job does, or when the printer
    // turns idle (a job too short to be followed).
    const int followed = device.FollowedJob();
    bool jobEnded = false;
    if (stale && Running(parent)) {
      const int before = state;
      state = Poll(printer, device).value_or(kIdle);
      jobEnded = (followed != 0 && device.FollowedJob() != followed) || (before != kIdle && state == kIdle);
    }
    if (Running(parent)) {
      supplies.Refresh(printer, device, jobEnded, told && state == kIdle);
    }
    key.Tell(printer);
    Pause();
  }
  if (subscription != 0) {
    printer.Unsubscribe(subscription);
  }
}

int Usage(const char* sentence) {
  std::fprintf(stderr, "kestravon-ippd: %s.\nUsage: kestravon-ippd [--parent PID] URI (ipp://HOST[:PORT]/PATH or ipps://...)\n",
               sentence);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The drivers layer's bridge must not outlive a status server that was
  // killed before it could stop it. The parent is named rather than taken
  // from getppid(), which is already another process when the parent died
  // before the bridge got this far.
  pid_t parent = 0;
  if (argc > 2 && std::string(argv[1]) == "--parent") {
    char* end = nullptr;
    const long number = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || number <= 1 || number > INT32_MAX) {
      return Usage("--parent needs the pid of the starting process");
    }
    parent = static_cast<pid_t>(number);
    argc -= 2;
    argv += 2;
  }
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--version") {
    std::printf("kestravon-ippd %s\n", KESTRAVON_VERSION);
    return kExitOk;
  }
  if (argc == 2 && first == "--help") {
    std::printf("Usage: kestravon-ippd [--parent PID] URI\nFollows the IPP printer or CUPS queue at URI as the device "
                "of the job server that the profile names.\n  --parent PID  ends (and detaches the device) when its "
                "parent, process PID, has ended\n");
    return kExitOk;
  }
  if (argc != 2) {
    return Usage("one printer URI is needed");
  }
  try {
    ippd::IppPrinter printer(first);
    ippd::DeviceItems device(drivers::ReadDeviceConfig());
    CatchStopSignals();
    Follow(printer, device, parent);
    device.Gone();
    return kExitOk;
  } catch (const std::invalid_argument& error) {
    return Usage(error.what());
  }
}
