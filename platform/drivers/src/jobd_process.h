// This machine's job server as a child process of the printing-system layer:
// whether a server answers, starting kestravon-jobd and stopping it again.
// Called on the printing-system layer's worker thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "lanvo/connections.h"

namespace drivers {

// True when a job server completes the handshake at the endpoint.
bool ServerAnswers(const lanvo::Endpoint& endpoint);

// True when something accepts connections at the endpoint without a
// handshake yet: a running job server, or a socket that a service manager
// (systemd) holds and whose job server it starts on this first use. A
// socket file that nothing listens on any more does not count.
bool Listening(const lanvo::Endpoint& endpoint);

// Waits until a job server answers at the endpoint (true), or until nothing
// listens there any more or the limit (real time) has passed (false).
bool WaitUntilAnswers(const lanvo::Endpoint& endpoint, std::chrono::milliseconds limit);

// The folder of this process's program, where the other programs are
// installed beside it ("." when it cannot be read).
std::string ProgramFolder();

// $KESTRAVON_JOBD when set and not empty, else kestravon-jobd in the folder
// of this process's program.
std::string JobdProgram();

// Starts `program --foreground --socket <socketPath>` in a session of its own
// (the database comes from the profile or the daemon's default). Its pid, or
// 0 with a one-sentence `error`.
pid_t StartJobd(const std::string& program, const std::string& socketPath, std::string& error);

enum class Serving {
  kByChild,    // the started daemon serves the endpoint
  kByAnother,  // another job server serves it (the started one is stopped or has ended)
  kNot,        // nothing came to serve within the limit (the started one is stopped)
};

// Waits until a job server answers at the endpoint, and tells whether it is
// the started daemon (the process that listens there) or another one that
// took the socket first; or until the limit (real time) has passed.
Serving WaitUntilServing(pid_t pid, const lanvo::Endpoint& endpoint, std::chrono::milliseconds limit);

// SIGTERM, then waits up to `limit` (real time) for the process to end; one
// that is still there is killed. The process is reaped either way.
void StopProcess(pid_t pid, std::chrono::milliseconds limit);

}  // namespace drivers
