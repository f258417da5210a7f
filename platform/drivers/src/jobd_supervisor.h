// Keeps the job server that the printing-system layer started running: a
// daemon that ends without being asked to is started again on the same
// socket, after growing delays, until the layer stops. A job server that
// another program runs is never supervised here.
//
// Threads: Supervise and Stop are called on the printing-system layer's
// worker thread; the supervision runs on a thread of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lanvo/connections.h"

namespace drivers {

// The pauses before each new start: 0.5 s, then twice the last one, at most
// 30 s; a daemon that had served for a minute or more before it ended is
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

class JobdSupervisor {
 public:
  JobdSupervisor() = default;
  ~JobdSupervisor();
  JobdSupervisor(const JobdSupervisor&) = delete;
  JobdSupervisor& operator=(const JobdSupervisor&) = delete;

  // Takes the started daemon `pid` (serving `endpoint`, started as
  // `program`) under supervision.
  void Supervise(pid_t pid, const std::string& program, const lanvo::Endpoint& endpoint);
  // Ends the supervision, then stops the daemon it holds (SIGTERM, at most
  // `limit` before SIGKILL). Nothing happens when none is supervised. The
  // destructor ends only the supervision.
  void Stop(std::chrono::milliseconds limit);

 private:
  // Ends the supervision thread; the daemon it held (0: none) is left running.
  pid_t EndSupervision();
  void Run();
  // Waits until the daemon ends (true) or the supervision is to end (false).
  bool WaitForEnd(pid_t pid);
  // Sleeps `pause` unless the supervision is to end first (false).
  bool Pause(std::chrono::milliseconds pause);
  bool Stopping();
  void Wake();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;  // guarded by m_mutex, as is m_pid
  pid_t m_pid = 0;
  int m_wakeFd = -1;  // an eventfd that ends the wait for the daemon's end
  std::string m_program;
  lanvo::Endpoint m_endpoint;
  std::thread m_thread;
};

}  // namespace drivers
