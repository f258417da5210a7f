// The daemon's start, loop and stop.
#include "daemon/daemon.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "daemon/identity.h"
#include "daemon/listeners.h"
#include "daemon/log.h"
#include "daemon/paths.h"

namespace jobd {
namespace {

constexpr std::uint64_t kStopId = 1;
constexpr std::uint64_t kLocalListenerId = 2;
constexpr std::uint64_t kTcpListenerId = 3;
// Connections beyond the session limit that may still be waiting for their
// handshake (they are refused with TOO_MANY_SESSIONS at HELLO).
constexpr std::uint32_t kHandshakeSlack = 8;

bool Watch(int epollFd, int fd, std::uint64_t id, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    return "localhost";
  }
  return name;
}

}  // namespace

// Finds TCP users' derived keys in the database as they are now, so that a
// secret set while the daemon runs takes effect at once.
class Daemon::StoreCredentials : public CredentialSource {
 public:
  explicit StoreCredentials(Store& store) : m_store(store) {}
  std::optional<auth::Verifier> Find(const std::string& user) override {
    const auto credential = m_store.FindCredential(user);
    if (!credential) {
      return std::nullopt;
    }
    return auth::Verifier{credential->salt, credential->iterations, credential->storedKey, credential->serverKey};
  }

 private:
  Store& m_store;
};

Daemon::Daemon(DaemonConfig config) : m_config(std::move(config)) {
  m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Daemon::~Daemon() {
  Teardown();
  if (m_stopFd >= 0) {
    ::close(m_stopFd);
  }
}

bool Daemon::Start(std::string& error) {
  if (m_stopFd < 0) {
    error = "cannot make the stop signal descriptor";
    return false;
  }
  if (!OpenDatabase(error) || !OpenListeners(error)) {
    Teardown();
    return false;
  }
  ServerIdentity identity{HostName(), m_config.ddsName, static_cast<std::uint16_t>(m_tcpFd >= 0 ? 1 : 0)};
  m_context.reset(new ServerContext{
      *m_engine, identity, m_config.maxFrameBody, m_config.testFaults ? &m_faults : nullptr, m_credentials.get(), {}});
  if (!auth::RandomBytes(m_context->decoyKey)) {
    error = "the system's random source is not available";
    Teardown();
    return false;
  }
  LogInfo("serving %s%s for \"%s\" (database %s)%s", m_config.socketPath.c_str(),
          m_socketMade ? "" : " (handed over)", m_config.ddsName.c_str(), m_config.databasePath.c_str(),
          m_config.testFaults ? " with fault injection" : "");
  if (m_tcpFd >= 0) {
    LogInfo("also serving 127.0.0.1:%u (challenge and response)", static_cast<unsigned>(m_tcpPort));
  }
  return true;
}

bool Daemon::OpenDatabase(std::string& error) {
  if (!EnsureFolder(ParentFolder(m_config.databasePath), error)) {
    return false;
  }
  // One daemon per database: the lock lives as long as the daemon.
  const std::string lockPath = m_config.databasePath + ".lock";
  m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
    error = m_lockFd < 0 ? "cannot open the lock file " + lockPath
                         : "another kestravon-jobd is using the database " + m_config.databasePath;
    return false;
  }
  m_store = Store::Open(m_config.databasePath, error);
  Snapshot snapshot;
  if (!m_store || !m_store->Load(snapshot, error)) {
    return false;
  }
  m_engine = std::make_unique<Engine>(*m_store, m_config.limits, std::move(snapshot));
  m_credentials = std::make_unique<StoreCredentials>(*m_store);
  return true;
}

bool Daemon::OpenListeners(std::string& error) {
  if (m_config.handedSocketFd >= 0) {
    // The service manager made the socket and keeps it: it is never unlinked here.
    m_localFd = m_config.handedSocketFd;
    m_config.handedSocketFd = -1;
  } else {
    if (!EnsurePrivateFolder(ParentFolder(m_config.socketPath), error)) {
      return false;
    }
    m_localFd = ListenLocal(m_config.socketPath, error);
    if (m_localFd < 0) {
      return false;
    }
    m_socketMade = true;
  }
  if (m_config.tcpPort) {
    m_tcpPort = *m_config.tcpPort;
    m_tcpFd = ListenLoopback(m_tcpPort, error);
    if (m_tcpFd < 0) {
      return false;
    }
  }
  m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  const bool watched = m_epollFd >= 0 && Watch(m_epollFd, m_stopFd, kStopId, EPOLLIN) &&
                       Watch(m_epollFd, m_localFd, kLocalListenerId, EPOLLIN) &&
                       (m_tcpFd < 0 || Watch(m_epollFd, m_tcpFd, kTcpListenerId, EPOLLIN));
  if (!watched) {
    error = std::string("cannot set up the event loop: ") + std::strerror(errno);
  }
  return watched;
}

void Daemon::Run(const std::function<void()>& onStopping) {
  bool stopping = false;
  epoll_event events[64];
  while (!stopping) {
    const int ready = ::epoll_wait(m_epollFd, events, 64, NextTimeoutMs());
    if (ready < 0 && errno != EINTR) {
      LogError("the event loop failed: %s", std::strerror(errno));
      break;
    }
    for (int i = 0; i < ready; ++i) {
      const std::uint64_t id = events[i].data.u64;
      if (id == kStopId) {
        stopping = true;
      } else if (id == kLocalListenerId) {
        Accept(m_localFd, Transport::kLocal);
      } else if (id == kTcpListenerId) {
        Accept(m_tcpFd, Transport::kTcp);
      } else {
        Serve(id, events[i].events);
      }
    }
    RunTimers();
  }
  LogInfo("stopping");
  if (onStopping) {
    onStopping();
  }
  Teardown();
}

void Daemon::RequestStop() {
  const std::uint64_t one = 1;
  // Nothing to do on failure: the counter is already set.
  [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
}

void Daemon::Accept(int listener, Transport transport) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        LogError("cannot accept a connection: %s", std::strerror(errno));
      }
      if (errno != EINTR) {
        return;
      }
      continue;
    }
    if (m_connections.size() >= m_config.limits.maxSessions + kHandshakeSlack) {
      LogInfo("refusing a connection: too many connections");
      ::close(fd);
      continue;
    }
    std::string identity = transport == Transport::kLocal ? PeerUserName(fd) : std::string{};
    const std::uint64_t id = m_nextId++;
    auto connection =
        std::make_unique<Connection>(fd, transport, std::move(identity), Clock::now() + m_config.handshakeTimeout);
    if (!Watch(m_epollFd, fd, id, EPOLLIN)) {
      continue;
    }
    m_interest[id] = EPOLLIN;
    m_connections.emplace(id, std::move(connection));
  }
}

void Daemon::Serve(std::uint64_t id, std::uint32_t events) {
  const auto it = m_connections.find(id);
  if (it == m_connections.end()) {
    return;
  }
  Connection& connection = *it->second;
  bool peerGone = false;
  if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
    peerGone = !connection.ReadAvailable(m_config.maxFrameBody);
  }
  if (!Pump(connection, Clock::now())) {
    Close(id);
    return;
  }
  if (peerGone || connection.Finished()) {
    Close(id);
    return;
  }
  UpdateInterest(id, connection);
}

bool Daemon::Pump(Connection& connection, Clock::time_point now) {
  // Sending first: replies that waited may free room for the requests
  // behind them, which no new input would wake up.
  if (!connection.Flush()) {
    return false;
  }
  while (!connection.WantsWrite() && connection.Process(*m_context, now)) {
    if (!connection.Flush()) {
      return false;
    }
  }
  return true;
}

void Daemon::RunTimers() {
  const auto now = Clock::now();
  std::vector<std::uint64_t> due;
  for (const auto& [id, connection] : m_connections) {
    const auto deadline = connection->Deadline();
    if (deadline && *deadline <= now) {
      due.push_back(id);
    }
  }
  for (const std::uint64_t id : due) {
    Connection& connection = *m_connections.at(id);
    connection.OnTimer(*m_context, now);
    if (!Pump(connection, now) || connection.Finished()) {
      Close(id);
    } else {
      UpdateInterest(id, connection);
    }
  }
}

int Daemon::NextTimeoutMs() const {
  std::optional<Clock::time_point> next;
  for (const auto& [id, connection] : m_connections) {
    const auto deadline = connection->Deadline();
    if (deadline && (!next || *deadline < *next)) {
      next = deadline;
    }
  }
  if (!next) {
    return -1;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
}

void Daemon::UpdateInterest(std::uint64_t id, Connection& connection) {
  const std::uint32_t wanted =
      (connection.WantsRead(m_config.maxFrameBody) ? EPOLLIN : 0u) | (connection.WantsWrite() ? EPOLLOUT : 0u);
  if (m_interest[id] == wanted) {
    return;
  }
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = id;
  ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, connection.Fd(), &event);
  m_interest[id] = wanted;
}

void Daemon::Close(std::uint64_t id) {
  const auto it = m_connections.find(id);
  if (it == m_connections.end()) {
    return;
  }
  if (it->second->State().session != 0 && m_engine) {
    m_engine->CloseSession(it->second->State().session);
  }
  ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->second->Fd(), nullptr);
  m_connections.erase(it);
  m_interest.erase(id);
}

void Daemon::Teardown() {
  while (!m_connections.empty()) {
    Close(m_connections.begin()->first);
  }
  for (int* fd : {&m_localFd, &m_tcpFd, &m_epollFd, &m_config.handedSocketFd}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
  if (m_socketMade) {
    ::unlink(m_config.socketPath.c_str());
    m_socketMade = false;
  }
  m_context.reset();
  m_credentials.reset();
  m_engine.reset();
  m_store.reset();
  // The database is let go only once it is closed.
  if (m_lockFd >= 0) {
    ::close(m_lockFd);
    m_lockFd = -1;
  }
}

}  // namespace jobd
