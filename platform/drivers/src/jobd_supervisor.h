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
#include <string>

#include "child_supervisor.h"
#include "lanvo/connections.h"

namespace drivers {

class JobdSupervisor {
 public:
  // Takes the started daemon `pid` (serving `endpoint`, started as
  // `program`) under supervision.
  void Supervise(pid_t pid, const std::string& program, const lanvo::Endpoint& endpoint);
  // Ends the supervision, then stops the daemon it holds (SIGTERM, at most
  // `limit` before SIGKILL). Nothing happens when none is supervised. The
  // destructor ends only the supervision.
  void Stop(std::chrono::milliseconds limit) { m_child.Stop(limit); }

 private:
  // One new start: none when someone else serves the socket meanwhile.
  ChildSupervisor::Started StartAgain();

  std::string m_program;
  lanvo::Endpoint m_endpoint;
  ChildSupervisor m_child;
};

}  // namespace drivers
