// `job KIND`: plays one job of the peripheral as the device reports it. The
// job object is made on the attached device, of its kind, with its name,
// total and first page; then the device's job id item is written and its
// activity bit set; the job advances page by page (page, status code at the
// page asked, running state 3); at the end the activity bit is cleared and
// the job gets its end state. The bit is set and cleared in place on the
// server, so jobs of other kinds running at the same time keep theirs.
// `job show` lists one job's items.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "commands.h"
#include "item_values.h"
#include "report.h"
#include "session.h"

namespace ctl {
namespace {

struct JobKind {
  std::string_view word;
  std::uint32_t activityBit;
  std::uint32_t jobIdItem;
  jobd::JobKind serverKind;  // which job items the job answers unwritten
  bool scan;                 // a scan's page is also the device's scan page item
};

constexpr std::array<JobKind, 6> kKinds{{
    {"print", 0x001, 1037, jobd::JobKind::kPrint, false},
    {"scan-host", 0x020, 1042, jobd::JobKind::kScan, true},
    {"scan-device", 0x010, 1041, jobd::JobKind::kScan, true},
    {"fax-send", 0x004, 1039, jobd::JobKind::kFax, false},
    {"fax-receive", 0x008, 1040, jobd::JobKind::kFax, false},
    {"phone", 0x100, 1049, jobd::JobKind::kFax, false},
}};

// Device items.
constexpr std::uint32_t kActivityItem = 1033;
constexpr std::uint32_t kScanPageItem = 1409;
// Job items.
constexpr std::uint32_t kStateItem = 1001;
constexpr std::uint32_t kStatusItem = 1002;
constexpr std::uint32_t kTotalPagesItem = 1004;
constexpr std::uint32_t kPageItem = 1005;
constexpr std::uint32_t kNameItem = 1014;
constexpr std::uint32_t kPhoneNumberItem = 1700;
// A running job's state: neither 0 nor one of the states that end or fail a job.
constexpr std::int64_t kRunningState = 3;

struct JobPlan {
  const JobKind* kind = nullptr;
  std::string name;
  std::int64_t pages = 1;
  std::int64_t intervalMs = 1000;
  std::optional<std::string> number;
  std::int64_t conditionAt = 0;  // 0: no condition
  std::int64_t status = 0;
  std::int64_t endState = 1;
};

JobPlan PlanFromOptions(const Invocation& invocation) {
  JobPlan plan;
  const std::string_view word = invocation.Command().words.at(1);
  for (const JobKind& kind : kKinds) {
    plan.kind = kind.word == word ? &kind : plan.kind;
  }
  plan.name = invocation.Text("--name").value_or(std::string(word) + " job");
  if (plan.name.empty() || plan.name.size() > 63) {
    throw UsageError("--name needs 1 to 63 characters");
  }
  plan.pages = invocation.Number("--pages", 1, 65535).value_or(1);
  plan.intervalMs = invocation.Number("--interval-ms", 0, 3600000).value_or(1000);
  plan.number = invocation.Text("--number");
  plan.endState = invocation.Number("--end-state", INT32_MIN, INT32_MAX).value_or(1);
  if (invocation.Has("--condition-at") != invocation.Has("--status")) {
    throw UsageError("--condition-at and --status go together");
  }
  plan.conditionAt = invocation.Number("--condition-at", 1, plan.pages).value_or(0);
  plan.status = invocation.Number("--status", INT32_MIN, INT32_MAX).value_or(0);
  return plan;
}

class JobRun {
 public:
  JobRun(Session& session, const JobPlan& plan) : m_session(session), m_plan(plan) {}

  // Makes the job at its first page and shows it as the device's activity.
  jobd::ObjectId Start() {
    m_device = m_session.DeviceId();
    Check(m_session.Server().CreateObject(jobd::ObjectKind::kJob, m_device,
                                          static_cast<std::uint32_t>(m_plan.kind->serverKind), m_plan.name, &m_job),
          "make a job");
    std::vector<jobd::client::ItemWrite> job{TextItem(kNameItem, m_plan.name), Int32Item(kTotalPagesItem, m_plan.pages)};
    if (m_plan.number) {
      job.push_back(TextItem(kPhoneNumberItem, *m_plan.number));
    }
    WritePage(1, job);
    std::vector<jobd::client::ItemWrite> device{Int32Item(m_plan.kind->jobIdItem, m_job)};
    if (m_plan.kind->scan) {
      device.push_back(Int32Item(kScanPageItem, 1));
    }
    // The job id first: whoever sees the activity bit finds its job.
    m_session.Write(m_device, device, "name the device's job");
    Check(m_session.Server().ChangeBits(m_device, kActivityItem, 0, m_plan.kind->activityBit, 0),
          "start the device's activity");
    return m_job;
  }

  // Pauses after each page and goes on to the next; `onPage` hears of each.
  template <typename PageReport>
  void RunPages(PageReport onPage) {
    for (std::int64_t page = 1;; ++page) {
      onPage(page);
      std::this_thread::sleep_for(std::chrono::milliseconds(m_plan.intervalMs));
      if (page == m_plan.pages) {
        break;
      }
      WritePage(page + 1, {});
      if (m_plan.kind->scan) {
        m_session.Write(m_device, {Int32Item(kScanPageItem, page + 1)}, "write the scan page");
      }
    }
  }

  void Finish() {
    Check(m_session.Server().ChangeBits(m_device, kActivityItem, 0, 0, m_plan.kind->activityBit),
          "end the device's activity");
    m_session.Write(m_job, {Int32Item(kStateItem, m_plan.endState)}, "end the job");
  }

  jobd::ObjectId Job() const { return m_job; }

 private:
  void WritePage(std::int64_t page, std::vector<jobd::client::ItemWrite> entries) {
    entries.push_back(Int32Item(kPageItem, page));
    entries.push_back(Int32Item(kStatusItem, page == m_plan.conditionAt ? m_plan.status : 0));
    entries.push_back(Int32Item(kStateItem, kRunningState));
    m_session.Write(m_job, entries, "advance the job");
  }

  Session& m_session;
  const JobPlan& m_plan;
  jobd::ObjectId m_device = 0;
  jobd::ObjectId m_job = 0;
};

Value JobReport(const JobPlan& plan, jobd::ObjectId job) {
  Value report = Value::Record();
  report.Set("job", job).Set("kind", std::string(plan.kind->word)).Set("name", plan.name);
  report.Set("pages", plan.pages).Set("endState", plan.endState);
  return report;
}

int RunInForeground(const Invocation& invocation, const JobPlan& plan) {
  Session session(invocation);
  JobRun run(session, plan);
  const jobd::ObjectId job = run.Start();
  run.RunPages([&](std::int64_t page) {
    if (!invocation.Json()) {
      std::cout << "job " << HexId(job) << ' ' << plan.kind->word << ": page " << page << " of " << plan.pages
                << std::endl;
    }
  });
  run.Finish();
  PrintReport(invocation, JobReport(plan, job));
  return kExitOk;
}

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

// The background process: reports "OK <job>" or "ERR <exit> <sentence>" to
// the waiting parent once the job is made, then lets go of its output.
int RunInBackground(const Invocation& invocation, const JobPlan& plan, int reportFd) {
  ::setsid();
  try {
    Session session(invocation);
    JobRun run(session, plan);
    WriteLine(reportFd, "OK " + std::to_string(run.Start()));
    ::close(reportFd);
    reportFd = -1;
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    run.RunPages([](std::int64_t) {});
    run.Finish();
    return kExitOk;
  } catch (const UsageError& error) {
    WriteLine(reportFd, "ERR 1 " + std::string(error.what()));
    return kExitUsage;
  } catch (const ServiceError& error) {
    WriteLine(reportFd, "ERR 2 " + std::string(error.what()));
    return kExitService;
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

int RunDetached(const Invocation& invocation, const JobPlan& plan) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw ServiceError(std::string("cannot start the background job: ") + std::strerror(errno));
  }
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw ServiceError(std::string("cannot start the background job: ") + std::strerror(errno));
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::_exit(RunInBackground(invocation, plan, fds[1]));
  }
  ::close(fds[1]);
  std::string line = ReadAll(fds[0]);
  ::close(fds[0]);
  line = line.substr(0, line.find('\n'));
  if (line.starts_with("OK ")) {
    const auto job = static_cast<jobd::ObjectId>(std::stoul(line.substr(3)));
    PrintReport(invocation, JobReport(plan, job).Set("pid", static_cast<std::int64_t>(pid)));
    return kExitOk;
  }
  ::waitpid(pid, nullptr, 0);
  if (line.starts_with("ERR 1 ")) {
    throw UsageError(line.substr(6));
  }
  throw ServiceError(line.starts_with("ERR 2 ") ? line.substr(6) : "the background job ended without a word");
}

}  // namespace

int RunJob(const Invocation& invocation) {
  const JobPlan plan = PlanFromOptions(invocation);
  return invocation.Has("--detach") ? RunDetached(invocation, plan) : RunInForeground(invocation, plan);
}

int RunJobShow(const Invocation& invocation) {
  const auto job = static_cast<jobd::ObjectId>(ParseNumber(invocation.Arguments()[0], 1, UINT32_MAX, "JOB"));
  Session session(invocation);
  jobd::client::ObjectInfo info;
  Check(session.Server().GetObject(job, &info), "describe the job");
  if (info.kind != static_cast<std::uint16_t>(jobd::ObjectKind::kJob)) {
    throw UsageError("JOB " + HexId(job) + " is not a job");
  }
  Value report = Value::Record();
  report.Set("job", job).Set("device", info.container).Set("name", info.name);
  report.Set("items", ReadAllItems(session, job));
  PrintReport(invocation, report);
  return kExitOk;
}

}  // namespace ctl
