// The job server daemon: one loop thread owns the engine, the store and
// every connection; an epoll loop serves the local socket and the optional
// loopback TCP socket until asked to stop. TCP connections hold no session
// until their user is proven, have bounds of their own till then (in all and
// per source), and their login attempts are rationed per source and user
// and logged. Each wake-up answers a few
// frames of each connection with input (so that no client can hold the
// others up), commits all their changes as one group, and only then sends
// the replies.
#pragma once

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "daemon/connection.h"
#include "daemon/listeners.h"
#include "daemon/log.h"
#include "daemon/tls.h"
#include "engine/engine.h"
#include "protocol/context.h"
#include "protocol/faults.h"
#include "protocol/frame.h"
#include "storage/store.h"

namespace jobd {

struct DaemonConfig {
  std::string socketPath;
  std::string databasePath;
  std::string ddsName = "Kestravon";
  std::optional<std::uint16_t> tcpPort;  // none: no loopback listener; 0: any free port
  // Further TCP listeners for other machines (off when empty).
  std::vector<TcpAddress> listen;
  // A listening socket at socketPath handed over by a service manager, or
  // -1: the daemon binds its own. The daemon owns it from Start on and never
  // removes its file.
  int handedSocketFd = -1;
  bool testFaults = false;
  EngineLimits limits;
  std::uint32_t maxFrameBody = kDefaultMaxFrameBody;
  // TCP connections that have not logged in yet: they hold no session. A
  // new one beyond either bound makes room by closing the oldest pending
  // connection of its own source (at that source's bound) or else of the
  // source with the most.
  std::uint32_t maxPendingLogins = 64;
  std::uint32_t maxPendingPerSource = 8;
  ConnectionLimits connectionLimits;
  // How long the loop keeps looking for the next request, without sleeping,
  // after a pass that had work (zero: it sleeps at once). A client's next
  // request then finds the loop awake, which spares both sides a wake-up;
  // the loop's core stays busy while requests come closer than this.
  std::chrono::microseconds busyPoll{0};
};

// Connection ids in ascending order, in a vector that keeps its room: the
// loop's bookkeeping allocates nothing once it has grown.
class IdSet {
 public:
  void Insert(std::uint64_t id) {
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    if (at == m_ids.end() || *at != id) {
      m_ids.insert(at, id);
    }
  }
  void Erase(std::uint64_t id) {
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    if (at != m_ids.end() && *at == id) {
      m_ids.erase(at);
    }
  }
  bool Contains(std::uint64_t id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }
  bool Empty() const { return m_ids.empty(); }
  void Clear() { m_ids.clear(); }
  // Keeps the ids for which `keep` (called once each, in order) says true.
  template <typename Keep>
  void Retain(Keep keep) {
    m_ids.erase(std::remove_if(m_ids.begin(), m_ids.end(), [&keep](std::uint64_t id) { return !keep(id); }),
                m_ids.end());
  }
  const std::vector<std::uint64_t>& Ids() const { return m_ids; }

 private:
  std::vector<std::uint64_t> m_ids;
};

class Daemon {
 public:
  explicit Daemon(DaemonConfig config);
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon();

  // Takes the database, brings it up to date and loads it, and starts
  // listening. False with a one-sentence `error` when any of it fails. The
  // thread that calls Start must be the one that calls Run.
  bool Start(std::string& error);
  // Serves until RequestStop; then calls `onStopping` (when given), ends every
  // session and removes the socket it made.
  void Run(const std::function<void()>& onStopping = nullptr);
  // Asks Run to end. Any thread; safe in a signal handler.
  void RequestStop();
  // A descriptor whose writing of an 8-byte count stops the loop (for signal handlers).
  int StopDescriptor() const { return m_stopFd; }
  // The port of the first TCP listener (after Start), 0 when there is none.
  std::uint16_t TcpPort() const { return m_tcpAddresses.empty() ? 0 : m_tcpAddresses.front().port; }
  // Every TCP listener with the port it got (after Start).
  const std::vector<TcpAddress>& TcpAddresses() const { return m_tcpAddresses; }

 private:
  class StoreCredentials;
  class LoggedStore;
  class FailedLogins;

  bool OpenDatabase(std::string& error);
  bool OpenListeners(std::string& error);
  void RaiseDescriptorLimit();
  void Accept(int listener, Transport transport);
  // Whether a local connection just taken finds room.
  bool HasLocalRoom() const;
  // Closes the pending TCP connection that must go for one from `source` to
  // be taken, if any must.
  void MakePendingRoom(const std::string& source);
  void AddConnection(int fd, Transport transport, const sockaddr_storage& peer);
  // Takes a connection that cannot be served for want of descriptors and
  // closes it at once. False when there is no descriptor to spare either.
  bool RefuseForDescriptors(int listener);
  void PauseListeners(bool paused);
  void Receive(std::uint64_t id, std::uint32_t events);
  void ServePending(Clock::time_point now);
  void RunTimers();
  // The job server's own housekeeping (the job history's bound): at most
  // once a second while the loop is busy, and at least once a minute.
  void Housekeep(Clock::time_point now);
  // Makes the wake-up's commits durable, then confirms and sends (or
  // retracts) the replies waiting on them.
  void EndGroup();
  void ReloadAfterLostGroup();
  int NextTimeoutMs() const;
  int WaitForEvents(epoll_event* events, int capacity, bool hadWork);
  void UpdateInterest(std::uint64_t id, Connection& connection);
  void Close(std::uint64_t id);
  void Teardown();

  DaemonConfig m_config;
  int m_lockFd = -1;
  int m_epollFd = -1;
  int m_stopFd = -1;
  int m_localFd = -1;
  std::vector<int> m_tcpFds;
  std::vector<TcpAddress> m_tcpAddresses;
  std::unique_ptr<TlsServer> m_tls;  // only with TCP listeners
  bool m_socketMade = false;
  int m_reserveFd = -1;
  bool m_listenersPaused = false;
  std::unique_ptr<Store> m_store;
  std::unique_ptr<LoggedStore> m_loggedStore;
  std::unique_ptr<Engine> m_engine;
  Clock::time_point m_lastHousekeeping{};
  std::unique_ptr<StoreCredentials> m_credentials;
  std::unique_ptr<FailedLogins> m_failedLogins;
  FaultRules m_faults;
  std::unique_ptr<ServerContext> m_context;
  std::map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
  std::map<std::uint64_t, std::uint32_t> m_interest;
  // Connections with input that may still hold whole frames.
  IdSet m_pending;
  // Connections with replies to send (or retract) at the end of the wake-up,
  // and those being sent.
  IdSet m_touched;
  std::vector<std::uint64_t> m_flushing;
  std::uint64_t m_nextId = 16;
  LogThrottle m_refusedLog{std::chrono::seconds(60)};
  LogThrottle m_descriptorLog{std::chrono::seconds(60)};
};

}  // namespace jobd
