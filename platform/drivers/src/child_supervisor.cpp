// The supervision of a driver layer's child: its end is seen through a
// pidfd, the stop request through an eventfd, both in one poll.
#include "child_supervisor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "jobd_process.h"

namespace drivers {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Called through syscall with flags 0. The descriptor polls readable once the process has ended,
// so the end can be waited for together with the stop request.
int OpenPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Reaps the ended child.
void Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// Hands out the current pause and doubles the next one up to kMost: 500, 1000, 2000, 4000, 8000,
// 16000, then 30000 ms, as 32000 is capped.
std::chrono::milliseconds RestartDelays::Take() {
  const std::chrono::milliseconds pause = m_next;
  m_next = std::min(m_next * 2, kMost);
  return pause;
}

// A run of at least kHealthy restarts the series, so this call gives 500 ms and the next one 1000.
// A shorter run carries on where the last pause left off, and failed starts lengthen the same
// series.
std::chrono::milliseconds RestartDelays::AfterEnd(SteadyClock::duration ranFor) {
  if (ranFor >= kHealthy) m_next = kFirst;
  return Take();
}

std::chrono::milliseconds RestartDelays::AfterFailedStart() { return Take(); }

ChildSupervisor::~ChildSupervisor() { EndSupervision(); }

void ChildSupervisor::Supervise(pid_t pid, const std::string& name, Start start, Report report) {
  // Joining the previous thread first means the fields below are written while no other thread
  // reads them; only m_pid and m_stopping are set under the lock.
  EndSupervision();
  // Each supervision gets a new eventfd: the counter is never read back, so a used one would stay
  // readable and end the next wait at once.
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  {
    const std::lock_guard lock(m_mutex);
    m_pid = pid;
    m_stopping = false;
  }
  m_name = name;
  m_start = std::move(start);
  m_report = std::move(report);
  m_thread = std::thread([this] { Run(); });
}

void ChildSupervisor::Stop(std::chrono::milliseconds limit) {
  // The thread is joined before the child is signalled; otherwise it could reap the child itself
  // and start a new one in its place.
  if (const pid_t pid = EndSupervision(); pid != 0) StopProcess(pid, limit);
}

pid_t ChildSupervisor::EndSupervision() {
  // Not joinable means nothing was supervised or it has been ended already, which makes repeated
  // calls harmless.
  if (!m_thread.joinable()) return 0;
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  Wake();
  // The descriptor may be closed only after the join, because the thread polls it until then. The
  // join can last as long as a start callback in progress.
  m_thread.join();
  ::close(m_wakeFd);
  m_wakeFd = -1;
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_pid, 0);
}

bool ChildSupervisor::Stopping() {
  const std::lock_guard lock(m_mutex);
  return m_stopping;
}

// The thread may be in poll or in the timed pause, so both are woken. m_stopping must be set
// before this call, since both waits check it again.
void ChildSupervisor::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
  m_wake.notify_all();
}

bool ChildSupervisor::WaitForEnd(pid_t pid) {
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

bool ChildSupervisor::Pause(std::chrono::milliseconds pause) {
  std::unique_lock lock(m_mutex);
  // The predicate is tested before sleeping too, so a stop requested earlier returns false without
  // any delay.
  return !m_wake.wait_for(lock, pause, [this] { return m_stopping; });
}

// The child ended unasked: it is reaped, and a new one is started after the
// pause, again and again until one runs or the start gives up.
void ChildSupervisor::Run() {
  RestartDelays delays;
  pid_t pid = 0;
  {
    const std::lock_guard lock(m_mutex);
    pid = m_pid;
  }
  auto runningSince = SteadyClock::now();
  while (WaitForEnd(pid)) {
    Reap(pid);
    {
      const std::lock_guard lock(m_mutex);
      // While no child exists the held pid is 0, so a Stop during the pause has no process to
      // signal.
      m_pid = 0;
    }
    m_report(m_name + " ended unasked");
    std::chrono::milliseconds pause = delays.AfterEnd(SteadyClock::now() - runningSince);
    // A failed start (pid 0) goes round again with a longer pause; giveUp ends the thread with
    // m_pid still 0.
    for (pid = 0; pid == 0;) {
      if (!Pause(pause)) return;
      const Started started = m_start();
      if (started.giveUp) return;
      pid = started.pid;
      if (pid == 0) pause = delays.AfterFailedStart();
    }
    {
      // Stored even if a stop came during the start: WaitForEnd then returns false and
      // EndSupervision hands this new pid to its caller.
      const std::lock_guard lock(m_mutex);
      m_pid = pid;
    }
    m_report(m_name + " was started again");
    runningSince = SteadyClock::now();
  }
}

}  // namespace drivers
