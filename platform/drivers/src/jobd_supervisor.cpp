// The supervision of the started kestravon-jobd: its end is seen through a
// pidfd, the stop request through an eventfd, both in one poll.
#include "jobd_supervisor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "jobd_process.h"

namespace drivers {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Real time: a new start waits for a real process.
constexpr std::chrono::milliseconds kServeLimit{10000};

void Report(const std::string& sentence) { std::fprintf(stderr, "Kestravon printing system: %s.\n", sentence.c_str()); }

int OpenPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Reaps the ended child.
void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::chrono::milliseconds RestartDelays::Take() {
  const std::chrono::milliseconds pause = m_next;
  m_next = std::min(m_next * 2, kMost);
  return pause;
}

std::chrono::milliseconds RestartDelays::AfterEnd(SteadyClock::duration ranFor) {
  if (ranFor >= kHealthy) m_next = kFirst;
  return Take();
}

std::chrono::milliseconds RestartDelays::AfterFailedStart() { return Take(); }

// At the end of the process the daemon is left as it is: only the layer's
// stop ends it.
JobdSupervisor::~JobdSupervisor() { EndSupervision(); }

void JobdSupervisor::Supervise(pid_t pid, const std::string& program, const lanvo::Endpoint& endpoint) {
  EndSupervision();
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  {
    const std::lock_guard lock(m_mutex);
    m_pid = pid;
    m_stopping = false;
  }
  m_program = program;
  m_endpoint = endpoint;
  m_thread = std::thread([this] { Run(); });
}

void JobdSupervisor::Stop(std::chrono::milliseconds limit) {
  if (const pid_t pid = EndSupervision(); pid != 0) StopProcess(pid, limit);
}

pid_t JobdSupervisor::EndSupervision() {
  if (!m_thread.joinable()) return 0;
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  Wake();
  m_thread.join();
  ::close(m_wakeFd);
  m_wakeFd = -1;
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_pid, 0);
}

bool JobdSupervisor::Stopping() {
  const std::lock_guard lock(m_mutex);
  return m_stopping;
}

void JobdSupervisor::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
  m_wake.notify_all();
}

bool JobdSupervisor::WaitForEnd(pid_t pid) {
  const int pidFd = OpenPidFd(pid);
  if (pidFd < 0) return !Stopping();  // the process is gone already
  pollfd watched[2] = {{pidFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  while (!Stopping()) {
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
    if ((watched[0].revents & POLLIN) != 0) {
      ::close(pidFd);
      return true;
    }
  }
  ::close(pidFd);
  return false;
}

bool JobdSupervisor::Pause(std::chrono::milliseconds pause) {
  std::unique_lock lock(m_mutex);
  return !m_wake.wait_for(lock, pause, [this] { return m_stopping; });
}

// The daemon ended unasked: a job server that someone else started on the
// socket meanwhile is left alone (and not supervised); otherwise a new
// daemon is started after the pause, again and again until one serves.
void JobdSupervisor::Run() {
  RestartDelays delays;
  pid_t pid = 0;
  {
    const std::lock_guard lock(m_mutex);
    pid = m_pid;
  }
  auto servingSince = SteadyClock::now();
  while (WaitForEnd(pid)) {
    Reap(pid);
    {
      const std::lock_guard lock(m_mutex);
      m_pid = 0;
    }
    Report("the job server ended unasked");
    std::chrono::milliseconds pause = delays.AfterEnd(SteadyClock::now() - servingSince);
    for (pid = 0; pid == 0;) {
      if (!Pause(pause)) return;
      if (Listening(m_endpoint)) {
        Report("another job server serves " + m_endpoint.path + " now; it is only waited for");
        return;
      }
      std::string error;
      const pid_t started = StartJobd(m_program, m_endpoint.path, error);
      const Serving serving = started == 0 ? Serving::kNot : WaitUntilServing(started, m_endpoint, kServeLimit);
      if (serving == Serving::kByAnother) return;
      if (serving == Serving::kByChild) {
        pid = started;
      } else {
        Report(error.empty() ? m_program + " did not come to serve" : error);
        pause = delays.AfterFailedStart();
      }
    }
    {
      const std::lock_guard lock(m_mutex);
      m_pid = pid;
    }
    Report("the job server was started again");
    servingSince = SteadyClock::now();
  }
}

}  // namespace drivers
