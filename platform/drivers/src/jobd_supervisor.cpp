// The supervision of the started kestravon-jobd.
#include "jobd_supervisor.h"

#include <cstdio>

#include "jobd_process.h"

namespace drivers {
namespace {

// Real time: a new start waits for a real process.
constexpr std::chrono::milliseconds kServeLimit{10000};

void Report(const std::string& sentence) { std::fprintf(stderr, "Kestravon printing system: %s.\n", sentence.c_str()); }

}  // namespace

void JobdSupervisor::Supervise(pid_t pid, const std::string& program, const lanvo::Endpoint& endpoint) {
  m_child.EndSupervision();
  m_program = program;
  m_endpoint = endpoint;
  m_child.Supervise(pid, "the job server", [this] { return StartAgain(); }, Report);
}

// A job server that someone else started on the socket meanwhile is left
// alone (and not supervised); otherwise a new daemon must come to serve.
ChildSupervisor::Started JobdSupervisor::StartAgain() {
  if (Listening(m_endpoint)) {
    Report("another job server serves " + m_endpoint.path + " now; it is only waited for");
    return {0, true};
  }
  std::string error;
  const pid_t started = StartJobd(m_program, m_endpoint.path, error);
  const Serving serving = started == 0 ? Serving::kNot : WaitUntilServing(started, m_endpoint, kServeLimit);
  if (serving == Serving::kByAnother) return {0, true};
  if (serving == Serving::kByChild) return {started, false};
  Report(error.empty() ? m_program + " did not come to serve" : error);
  return {0, false};
}

}  // namespace drivers
