// Keeps a child process of a driver layer running: one that ends without
// being asked to is reaped and started again after growing pauses
// (RestartDelays), until the supervision ends. The layer ends the
// supervision before it stops the child itself, so a stop is never taken for
// an end to make good.
//
// Threads: Supervise, Stop and EndSupervision are called on the layer's
// worker thread; the supervision runs on a thread of its own, which calls
// the start and the report.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace drivers {

// The pauses before each new start: 0.5 s, then twice the last one, at most
// 30 s; a child that had run for a minute or more before it ended is
// started again after 0.5 s. Pure; any thread.
class RestartDelays {
 public:
  static constexpr std::chrono::milliseconds kFirst{500};
  static constexpr std::chrono::milliseconds kMost{30000};
  static constexpr std::chrono::milliseconds kHealthy{60000};

  // The pause before the start that follows an end after `ranFor` of service.
  std::chrono::milliseconds AfterEnd(std::chrono::steady_clock::duration ranFor);
  // The pause before one more start after a start that did not come to serve.
  std::chrono::milliseconds AfterFailedStart();

 private:
  std::chrono::milliseconds Take();
  std::chrono::milliseconds m_next = kFirst;
};

class ChildSupervisor {
 public:
  // What one new start gave: the child (0: this start failed, another
  // follows after a pause), or that the supervision is to end.
  struct Started {
    pid_t pid = 0;
    bool giveUp = false;
  };
  using Start = std::function<Started()>;
  // Hears one sentence about each end and each new start.
  using Report = std::function<void(const std::string&)>;

  ChildSupervisor() = default;
  // Ends only the supervision: the child is left running.
  ~ChildSupervisor();
  ChildSupervisor(const ChildSupervisor&) = delete;
  ChildSupervisor& operator=(const ChildSupervisor&) = delete;

  // Takes the running child `pid`, called `name` in the reports, under
  // supervision; `start` makes a new one.
  void Supervise(pid_t pid, const std::string& name, Start start, Report report);
  // Ends the supervision, then stops the child it holds (SIGTERM, at most
  // `limit` before SIGKILL). Nothing happens when none is supervised.
  void Stop(std::chrono::milliseconds limit);
  // Ends the supervision thread; the child it held (0: none) is left running.
  pid_t EndSupervision();

 private:
  void Run();
  // Waits until the child ends (true) or the supervision is to end (false).
  bool WaitForEnd(pid_t pid);
  // Sleeps `pause` unless the supervision is to end first (false).
  bool Pause(std::chrono::milliseconds pause);
  bool Stopping();
  void Wake();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_mutex, as is m_pid
  pid_t m_pid = 0;
  int m_wakeFd = -1;  // an eventfd that ends the wait for the child's end
  std::string m_name;
  Start m_start;
  Report m_report;
  std::thread m_thread;
};

}  // namespace drivers
