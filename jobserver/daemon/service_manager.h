// What the daemon exchanges with a service manager (systemd) when one
// starts it: a listening socket handed over as descriptor 3 (LISTEN_PID,
// LISTEN_FDS) and notices of its state sent to $NOTIFY_SOCKET.
// Main thread only, before the loop starts (Notify: any thread).
#pragma once

#include <string>

namespace jobd {

enum class Handover {
  kNone,     // nothing was handed over to this process: the daemon listens itself
  kTaken,    // descriptor 3 is a listening Unix-domain stream socket, now the daemon's
  kRefused,  // something was handed over that cannot be served on
};

// Looks for a socket handed over to this process (LISTEN_PID is its pid and
// LISTEN_FDS at least 1) and checks that descriptor 3 is a listening AF_UNIX
// stream socket bound to a path that only this user can reach. kTaken: `fd`
// is 3, now non-blocking and closed on exec, and `path` is where it is bound.
// kRefused: `error` holds one sentence. Removes the LISTEN_* variables from
// the environment in every case.
Handover TakeHandedSocket(int& fd, std::string& path, std::string& error);

// Sends state notices ("READY=1", "STOPPING=1") to the socket that
// $NOTIFY_SOCKET named when the notifier was made (a path, or '@' for an
// abstract name); does nothing when there was none. The variable is removed
// from the environment. A notice that cannot be sent is dropped: the daemon
// serves either way.
class ServiceNotifier {
 public:
  ServiceNotifier();
  void Notify(const char* state) const;
  bool Active() const { return !m_address.empty(); }

 private:
  std::string m_address;  // sun_path bytes ('\0' first for an abstract name)
};

}  // namespace jobd
