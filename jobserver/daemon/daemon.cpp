// The daemon's start, loop and stop.
#include "daemon/daemon.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "auth/login_throttle.h"
#include "corsyn/clock.h"
#include "daemon/decoy_key.h"
#include "daemon/descriptors.h"
#include "daemon/identity.h"
#include "daemon/listeners.h"
#include "daemon/log.h"
#include "daemon/paths.h"

namespace jobd {
namespace {

// Ids come back in epoll_event.data.u64 and tell Run what woke it. Connection ids start at 16 and
// count up, so these two small numbers cannot collide with them.
constexpr std::uint64_t kStopId = 1;
constexpr std::uint64_t kLocalListenerId = 2;
// TCP listener n has the id kTcpListenerBase + n, far above every connection's.
constexpr std::uint64_t kTcpListenerBase = std::uint64_t{1} << 48;
// Frames answered per connection in one wake-up before the next connection's turn.
constexpr std::uint32_t kFrameBudget = 32;
// The housekeeping runs at most this often while requests come, and at least
// this often while none do.
constexpr auto kHousekeepingGap = std::chrono::seconds(1);
constexpr auto kHousekeepingIdle = std::chrono::seconds(60);
// Source addresses whose failed logins are remembered, and for how long
// after their last failure.
constexpr std::size_t kFailureSources = 4096;
constexpr std::chrono::minutes kForgetFailuresAfter{15};

// Registered without EPOLLET, so epoll is level-triggered: whatever a pass leaves unread or
// unaccepted is reported again by the next wait. On failure errno is left as epoll_ctl set it, and
// OpenListeners puts it in its message.
bool Watch(int epollFd, int fd, std::uint64_t id, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = id;
  return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The buffer starts zeroed and gethostname is told it is one byte shorter, so even a name cut off
// at 255 characters still ends in a zero byte.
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
  // Borrows the store, so it must go before the store does; Teardown keeps that order.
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

// Commits and reads as the store does, and logs each failure (at most one
// line per interval while they repeat, as when the disk is full).
class Daemon::LoggedStore : public Persistence {
 public:
  explicit LoggedStore(Store& store) : m_store(store) {}
  bool Commit(const ChangeSet& changes) override {
    if (m_store.Commit(changes)) {
      return true;
    }
    Failed("a change");
    return false;
  }
  bool FindItem(const ItemKey& key, std::optional<StoredItem>& item) override {
    return Logged(m_store.FindItem(key, item), "read the database");
  }
  bool ItemsOf(ObjectId object, std::vector<ItemEntry>& items) override {
    return Logged(m_store.ItemsOf(object, items), "read the database");
  }
  bool Instances(ObjectId object, std::uint32_t item, std::vector<std::uint32_t>& instances) override {
    return Logged(m_store.Instances(object, item, instances), "read the database");
  }
  bool ItemBytesOf(ObjectId object, std::map<ObjectId, std::uint64_t>& bytes) override {
    return Logged(m_store.ItemBytesOf(object, bytes), "read the database");
  }
  bool FindString(std::uint32_t number, std::optional<StoredString>& stored) override {
    return Logged(m_store.FindString(number, stored), "read the database");
  }
  bool PutSetRows(SetId set, std::span<const AttributeRecord> rows) override {
    return Logged(m_store.PutSetRows(set, rows), "keep a set's rows in the scratch database");
  }
  bool SetRow(SetId set, std::uint32_t index, AttributeRecord& row) override {
    return Logged(m_store.SetRow(set, index, row), "read a set's rows from the scratch database");
  }
  void DropSetRows(SetId set) override { m_store.DropSetRows(set); }

  // EndGroup calls this as well, so single commits and whole groups share m_log's interval. Reads
  // and scratch rows use m_otherLog, so a run of failing reads cannot use up the line that would
  // report a lost commit.
  void Failed(const char* what) {
    if (const auto count = m_log.Occurred(Clock::now())) {
      LogError("cannot commit %s to the database (%llu failed since the last report): %s", what,
               static_cast<unsigned long long>(*count), m_store.LastError().c_str());
    }
  }

 private:
  // The store call has already run when its result arrives here as an argument. The result is
  // passed on unchanged, so throttling affects the log and not what the engine sees.
  bool Logged(bool ok, const char* what) {
    if (!ok) {
      if (const auto count = m_otherLog.Occurred(Clock::now())) {
        LogError("cannot %s (%llu failed since the last report)", what, static_cast<unsigned long long>(*count));
      }
    }
    return ok;
  }

  Store& m_store;
  LogThrottle m_log{std::chrono::seconds(10)};
  LogThrottle m_otherLog{std::chrono::seconds(10)};
};

// Rations TCP login attempts (see auth::LoginThrottle) and logs them. The
// first free failures of each user from each source are logged one by one;
// beyond them, and for attempts refused, one line a second stands for all
// the others, so a flood cannot flood the log. The waits run on the
// system's one clock, so tests can shorten them.
class Daemon::FailedLogins : public LoginGuard {
 public:
  // Begin answers with the time still to wait, or with nothing when the attempt may go ahead. A
  // wait refuses the attempt even when the log line for it is held back.
  bool Admit(const std::string& source, const std::string& address, const std::string& user) override {
    const auto wait = m_throttle.Begin(source, user, Clock::now());
    if (!wait) {
      return true;
    }
    if (const auto count = m_refusedLog.Occurred(Clock::now())) {
      // The wait is rounded up, so 1.2 s is reported as 2 s and a wait of a few milliseconds as 1
      // s, not 0.
      LogInfo("refusing a login of user \"%s\" from %s for %lld s: too many failed logins (%llu refused since the "
              "last report)",
              LogText(user).c_str(), address.c_str(),
              static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(*wait).count()),
              static_cast<unsigned long long>(*count));
    }
    return false;
  }
  // The failure count picks the log. Up to kFreeLoginFailures a line goes through m_freeLines, and
  // if that rate is used up the line is dropped there; it does not fall through to m_log, which
  // counts the slowed logins alone.
  void Failed(const std::string& source, const std::string& address, const std::string& user) override {
    const auto now = Clock::now();
    const std::uint32_t failures = m_throttle.Failures(source, user, now);
    if (failures <= auth::kFreeLoginFailures) {
      // One by one, yet a host trying many names gets only a few a second.
      if (m_freeLines.Allow(now)) {
        LogInfo("failed login of user \"%s\" from %s (%u in a row from there)%s", LogText(user).c_str(),
                address.c_str(), failures, m_freeLines.LeftOutText().c_str());
      }
    } else if (const auto count = m_log.Occurred(now)) {
      LogInfo("failed login of user \"%s\" from %s (%u in a row from there, slowed; %llu failed logins from "
              "slowed addresses since the last report)",
              LogText(user).c_str(), address.c_str(), failures, static_cast<unsigned long long>(*count));
    }
  }
  void Proven(const std::string& source, const std::string& user) override {
    m_throttle.Proven(source, user, Clock::now());
  }
  // The user may be empty, and the line then leaves the name out. These lines have a rate of their
  // own, so many of them do not use up the lines meant for failed logins.
  void Refused(const std::string& address, const std::string& user, const std::string& why) override {
    if (!m_refusedLines.Allow(Clock::now())) {
      return;
    }
    const std::string whose = user.empty() ? std::string() : " of user \"" + LogText(user) + "\"";
    LogInfo("refusing a login%s from %s: %s%s", whose.c_str(), address.c_str(), why.c_str(),
            m_refusedLines.LeftOutText().c_str());
  }

 private:
  auth::LoginThrottle m_throttle{kFailureSources, kForgetFailuresAfter, corsyn::TimeScale()};
  LogThrottle m_log{std::chrono::seconds(1)};
  LogThrottle m_refusedLog{std::chrono::seconds(1)};
  LogRate m_freeLines{5};
  LogRate m_refusedLines{5};
};

Daemon::Daemon(DaemonConfig config) : m_config(std::move(config)) {
  // Made here and not in Start, so StopDescriptor and RequestStop work before Start, for instance
  // when signal handlers are installed first. A constructor has no way to return an error, so
  // Start reports a failure. Being non-blocking, the descriptor cannot hold up a signal handler
  // that writes to it.
  m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Daemon::~Daemon() {
  // After Run this finds nothing left to release, as Teardown may be repeated. The stop descriptor
  // is kept out of Teardown so that a late RequestStop from another thread still has a valid
  // descriptor until the object goes.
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
  // Has to come first: it may lower maxSessions and maxPendingLogins, and OpenDatabase hands the
  // limits to the engine. The database comes before the listeners, so a second daemon on the same
  // database fails at the lock before it touches the socket path.
  RaiseDescriptorLimit();
  if (!OpenDatabase(error) || !OpenListeners(error)) {
    Teardown();
    return false;
  }
  // Kept spare so that a connection can still be taken and closed when the
  // descriptors run out, instead of staying in the backlog and waking the loop.
  m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ServerIdentity identity{HostName(), m_config.ddsName, static_cast<std::uint16_t>(m_tcpFds.empty() ? 0 : 1)};
  m_failedLogins = std::make_unique<FailedLogins>();
  // The context borrows the engine, the fault rules, the credentials and the login guard, so these
  // must exist by now and outlive it. Teardown therefore drops the context before them.
  m_context.reset(new ServerContext{*m_engine, identity, m_config.maxFrameBody,
                                    m_config.testFaults ? &m_faults : nullptr, m_credentials.get(),
                                    m_failedLogins.get(), {}, AccountName(::geteuid())});
  if (m_tls) {
    m_context->keyDigest = m_tls->KeyDigest();
  }
  if (!LoadOrMakeDecoyKey(m_config.databasePath + ".decoy-key", m_context->decoyKey, error)) {
    Teardown();
    return false;
  }
  LogInfo("serving %s%s for \"%s\" (database %s)%s", m_config.socketPath.c_str(),
          m_socketMade ? "" : " (handed over)", m_config.ddsName.c_str(), m_config.databasePath.c_str(),
          m_config.testFaults ? " with fault injection" : "");
  for (const TcpAddress& address : m_tcpAddresses) {
    LogInfo("also serving %s over TLS 1.3 as %s (challenge and response)", FormatTcpAddress(address).c_str(),
            m_tls->Fingerprint().c_str());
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
  // LOCK_NB makes a second daemon fail at once instead of waiting. The kernel drops a flock when
  // its descriptor is closed, also after a crash, so a lock file left on disk blocks nobody. On
  // failure the descriptor stays in m_lockFd for Start's Teardown to close.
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
  m_loggedStore = std::make_unique<LoggedStore>(*m_store);
  // Taken out before the snapshot is moved into the engine on the next line, because EndLastRun
  // still needs the claims afterwards.
  const std::map<ItemKey, std::uint32_t> leftClaims = std::move(snapshot.bitClaims);
  m_engine = std::make_unique<Engine>(*m_loggedStore, m_config.limits, std::move(snapshot));
  // Whatever the last run's sessions held ended with them.
  if (m_engine->EndLastRun(leftClaims) != Status::kOk) {
    error = "cannot end the last run's device state in " + m_config.databasePath + ": " + m_store->LastError();
    return false;
  }
  m_credentials = std::make_unique<StoreCredentials>(*m_store);
  return true;
}

bool Daemon::OpenListeners(std::string& error) {
  if (m_config.handedSocketFd >= 0) {
    // The service manager made the socket and keeps it: it is never unlinked here.
    m_localFd = m_config.handedSocketFd;
    // Ownership moves to m_localFd. Teardown closes both fields, so leaving the number here would
    // close it twice, and the second close could hit an unrelated descriptor that had been given
    // the same number.
    m_config.handedSocketFd = -1;
  } else {
    if (!EnsurePrivateFolder(ParentFolder(m_config.socketPath), error)) {
      return false;
    }
    m_localFd = ListenLocal(m_config.socketPath, error);
    if (m_localFd < 0) {
      return false;
    }
    // Set only once ListenLocal has succeeded. Teardown unlinks the path on this flag, so a failed
    // start does not remove a socket file that this daemon did not make.
    m_socketMade = true;
  }
  std::vector<TcpAddress> addresses = m_config.listen;
  if (m_config.tcpPort) {
    // The loopback listener goes in front, so TcpPort, which reads the first entry, gives its port
    // even when further addresses are configured.
    addresses.insert(addresses.begin(), TcpAddress{"127.0.0.1", *m_config.tcpPort});
  }
  if (!addresses.empty()) {
    m_tls = TlsServer::Load(m_config.databasePath, error);
    if (!m_tls) {
      return false;
    }
  }
  for (TcpAddress& address : addresses) {
    const int fd = ListenTcp(address, error);
    if (fd < 0) {
      return false;
    }
    // Recorded one by one, so that if a later address fails Teardown closes the earlier ones. The
    // address is stored after ListenTcp so that it carries the port obtained for a configured 0.
    // Both vectors keep the same order, and the position in m_tcpFds is also the offset in the
    // listener's epoll id.
    m_tcpFds.push_back(fd);
    m_tcpAddresses.push_back(address);
  }
  m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  // The chain stops at the first failing call, which keeps that call's errno for the message
  // below. The second TCP listener, for example, is watched as kTcpListenerBase + 1, and Run
  // subtracts the base to find index 1.
  bool watched = m_epollFd >= 0 && Watch(m_epollFd, m_stopFd, kStopId, EPOLLIN) &&
                 Watch(m_epollFd, m_localFd, kLocalListenerId, EPOLLIN);
  for (std::size_t i = 0; watched && i < m_tcpFds.size(); ++i) {
    watched = Watch(m_epollFd, m_tcpFds[i], kTcpListenerBase + i, EPOLLIN);
  }
  if (!watched) {
    error = std::string("cannot set up the event loop: ") + std::strerror(errno);
  }
  return watched;
}

// Failing to read or raise the limit is logged but does not stop the start.
void Daemon::RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    LogError("cannot read the open file limit: %s", std::strerror(errno));
    return;
  }
  const DescriptorPlan plan =
      PlanDescriptors(m_config.limits.maxSessions, m_config.maxPendingLogins, limit.rlim_cur, limit.rlim_max);
  if (plan.soft != limit.rlim_cur) {
    limit.rlim_cur = plan.soft;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      LogError("cannot raise the open file limit to %llu: %s", static_cast<unsigned long long>(plan.soft),
               std::strerror(errno));
      return;
    }
  }
  if (plan.lowered) {
    LogError("the hard open file limit (%llu) is below the %llu descriptors %u sessions and %u pending logins "
             "need: serving at most %u sessions and %u pending logins (raise LimitNOFILE or ulimit -Hn)",
             static_cast<unsigned long long>(limit.rlim_max), static_cast<unsigned long long>(plan.needed),
             m_config.limits.maxSessions, m_config.maxPendingLogins, plan.sessions, plan.pendingLogins);
    // Written back into the configuration because the engine, HasLocalRoom and MakePendingRoom
    // take their bounds from there. All of them then work with what the descriptors allow.
    m_config.limits.maxSessions = plan.sessions;
    m_config.maxPendingLogins = plan.pendingLogins;
  }
}

// Each pass opens a store group, takes in events, serves frames, runs timers and housekeeping,
// then closes the group. Everything that may change the database sits between BeginGroup and
// EndGroup, so it is committed together and replies go out after the commit.
void Daemon::Run(const std::function<void()>& onStopping) {
  bool stopping = false;
  epoll_event events[64];
  bool hadWork = false;
  while (!stopping) {
    const int ready = WaitForEvents(events, 64, hadWork);
    hadWork = ready > 0;
    // A signal gives -1 with EINTR. The pass then goes on with no events, since the loop below
    // runs zero times, but pending connections and timers are still served.
    if (ready < 0 && errno != EINTR) {
      LogError("the event loop failed: %s", std::strerror(errno));
      break;
    }
    m_store->BeginGroup();
    for (int i = 0; i < ready; ++i) {
      const std::uint64_t id = events[i].data.u64;
      if (id == kStopId) {
        // The pass is not cut short: the remaining events are handled and EndGroup still commits
        // and sends the replies before the loop ends.
        stopping = true;
      } else if (id == kLocalListenerId) {
        Accept(m_localFd, Transport::kLocal);
      } else if (id >= kTcpListenerBase && id - kTcpListenerBase < m_tcpFds.size()) {
        Accept(m_tcpFds[id - kTcpListenerBase], Transport::kTcp);
      } else {
        Receive(id, events[i].events);
      }
    }
    // Serves every pending connection, including those left over from earlier passes that had no
    // event this time.
    ServePending(Clock::now());
    RunTimers();
    Housekeep(Clock::now());
    EndGroup();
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

// Takes connections until accept4 has no more to give, so one wake-up can empty a whole backlog.
void Daemon::Accept(int listener, Transport transport) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    const int fd =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) {
        continue;
      }
      // True means one connection was taken and closed, so the next can be tried. On false the
      // loop ends without a second log line, because RefuseForDescriptors has already reported the
      // shortage.
      if ((errno == EMFILE || errno == ENFILE) && RefuseForDescriptors(listener)) {
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EMFILE && errno != ENFILE) {
        LogError("cannot accept a connection: %s", std::strerror(errno));
      }
      return;
    }
    // The two transports treat a full house differently. A TCP newcomer is let in and an older
    // pending one may be closed for it, whereas a local newcomer is itself turned away.
    if (transport == Transport::kTcp) {
      MakePendingRoom(DescribePeer(peer).source);
    } else if (!HasLocalRoom()) {
      if (const auto count = m_refusedLog.Occurred(Clock::now())) {
        LogInfo("refusing connections: too many connections (%llu refused since the last report)",
                static_cast<unsigned long long>(*count));
      }
      ::close(fd);
      continue;
    }
    AddConnection(fd, transport, peer);
  }
}

bool Daemon::HasLocalRoom() const {
  // TCP connections that have not logged in have their own bound, so that
  // they can neither take sessions nor crowd out the local socket.
  std::size_t pending = 0;
  for (const auto& [id, connection] : m_connections) {
    pending += connection->State().transport == Transport::kTcp && !connection->LoginComplete() ? 1 : 0;
  }
  // With 10 connections of which 4 are TCP ones not yet logged in, 6 count here. kHandshakeSlack
  // lets the number of connections run somewhat past the session limit.
  return m_connections.size() - pending < m_config.limits.maxSessions + kHandshakeSlack;
}

void Daemon::MakePendingRoom(const std::string& source) {
  // Per source: how many are pending, and the oldest (ids grow with time,
  // and the map is in id order).
  struct Pending {
    std::size_t count = 0;
    std::uint64_t oldest = 0;
  };
  std::map<std::string, Pending> bySource;
  std::size_t pending = 0;
  for (const auto& [id, connection] : m_connections) {
    if (connection->State().transport == Transport::kTcp && !connection->LoginComplete()) {
      Pending& entry = bySource[connection->State().peerSource];
      // The map is walked in ascending id order, so the first id met for a source is its oldest
      // and later ones only raise the count.
      entry.oldest = entry.count++ == 0 ? id : entry.oldest;
      ++pending;
    }
  }
  const auto own = bySource.find(source);
  auto victim = bySource.end();
  // The source's own bound is checked first. With the default of 8, a ninth pending connection
  // from one address closes that address's oldest and leaves other sources alone, even if the
  // total is also full.
  if (own != bySource.end() && own->second.count >= m_config.maxPendingPerSource) {
    victim = own;
  } else if (pending >= m_config.maxPendingLogins) {
    // The largest count wins, and on a tie the source whose oldest id is lower. If A has 5 with
    // oldest id 20 and B has 5 with oldest id 17, B loses connection 17. With no pending
    // connections at all max_element returns end, and nothing is closed.
    victim = std::max_element(bySource.begin(), bySource.end(), [](const auto& a, const auto& b) {
      return a.second.count < b.second.count || (a.second.count == b.second.count && a.second.oldest > b.second.oldest);
    });
  }
  if (victim == bySource.end()) {
    return;
  }
  if (const auto count = m_refusedLog.Occurred(Clock::now())) {
    LogInfo("closing connections waiting to log in to make room: %zu from %s (%llu closed since the last report)",
            victim->second.count, victim->first.c_str(), static_cast<unsigned long long>(*count));
  }
  Close(victim->second.oldest);
}

// The connection enters the maps only after TLS setup and epoll registration have succeeded, so
// the early returns leave no entry behind. The id is used up all the same, which merely leaves a
// gap. A TCP connection starts with an empty identity.
void Daemon::AddConnection(int fd, Transport transport, const sockaddr_storage& peer) {
  std::string identity = transport == Transport::kLocal ? PeerUserName(fd) : std::string{};
  const std::uint64_t id = m_nextId++;
  auto connection =
      std::make_unique<Connection>(fd, transport, std::move(identity), m_config.connectionLimits, Clock::now());
  if (transport == Transport::kTcp) {
    std::unique_ptr<TlsStream> tls = m_tls->Accept(fd);
    if (!tls) {
      return;
    }
    connection->UseTls(std::move(tls));
    const PeerAddress address = DescribePeer(peer);
    connection->State().peerAddress = address.text;
    connection->State().peerSource = address.source;
  }
  if (!Watch(m_epollFd, fd, id, EPOLLIN)) {
    return;
  }
  // Mirrors the mask held by epoll; UpdateInterest compares against it.
  m_interest[id] = EPOLLIN;
  m_connections.emplace(id, std::move(connection));
}

bool Daemon::RefuseForDescriptors(int listener) {
  if (const auto count = m_descriptorLog.Occurred(Clock::now())) {
    LogError("refusing connections: out of file descriptors (%llu refused since the last report)",
             static_cast<unsigned long long>(*count));
  }
  if (m_reserveFd < 0) {
    // Nothing to take the connection with: stop listening until one closes.
    PauseListeners(true);
    return false;
  }
  ::close(m_reserveFd);
  // Closing the reserve has just freed one descriptor, and this call uses it to take the waiting
  // connection off the backlog. If the reserve cannot be reopened afterwards, m_reserveFd becomes
  // -1 and the next shortage pauses the listeners.
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  }
  m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd >= 0;
}

// An empty mask keeps the listeners registered but silent; being level-triggered, a waiting
// connection would otherwise wake the loop again and again. Close calls this with false every
// time, so the unchanged case returns before any system call.
void Daemon::PauseListeners(bool paused) {
  if (paused == m_listenersPaused) {
    return;
  }
  m_listenersPaused = paused;
  std::vector<std::pair<int, std::uint64_t>> listeners{{m_localFd, kLocalListenerId}};
  for (std::size_t i = 0; i < m_tcpFds.size(); ++i) {
    listeners.emplace_back(m_tcpFds[i], kTcpListenerBase + i);
  }
  for (const auto& [fd, id] : listeners) {
    if (fd >= 0) {
      epoll_event event{};
      event.events = paused ? 0u : static_cast<std::uint32_t>(EPOLLIN);
      event.data.u64 = id;
      ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &event);
    }
  }
}

void Daemon::Receive(std::uint64_t id, std::uint32_t events) {
  const auto it = m_connections.find(id);
  // An earlier event of the same batch may have closed this connection, as when Accept made room
  // for a new one, so an unknown id is normal here.
  if (it == m_connections.end()) {
    return;
  }
  Connection& connection = *it->second;
  const bool readable = (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 || connection.WaitsForOutput();
  // A failed read marks the peer as gone but does not close the connection, because whole frames
  // read earlier may still wait for processing. EndGroup closes it once it is no longer pending.
  if (readable && !connection.PeerGone() &&
      !connection.ReadAvailable(m_config.maxFrameBody)) {
    connection.SetPeerGone();
  }
  m_pending.Insert(id);
  m_touched.Insert(id);
}

// The callback must not insert into or erase from m_pending, since Retain is moving that vector's
// elements meanwhile. The lookup with at() relies on Close removing an id from m_pending together
// with its connection.
void Daemon::ServePending(Clock::time_point now) {
  m_pending.Retain([&](std::uint64_t id) {
    m_touched.Insert(id);
    Connection& connection = *m_connections.at(id);
    const auto readHeldBack = [&] {
      return connection.InputHeldBack() && connection.WantsRead(m_config.maxFrameBody) && !connection.PeerGone();
    };
    // Held-back input is tried before Process and checked again after it, because processing
    // frames can make room for more. An id that stays pending makes the next wait return at once,
    // so the rest is served without a new event.
    if (readHeldBack() && !connection.ReadAvailable(m_config.maxFrameBody)) {
      connection.SetPeerGone();
    }
    // Held-back input keeps the connection here until it is read.
    return connection.Process(*m_context, now, kFrameBudget) || readHeldBack();
  });
}

void Daemon::EndGroup() {
  const bool durable = m_store->EndGroup();
  if (!durable) {
    m_loggedStore->Failed("a group of changes");
    // The engine in memory already contains the changes the database has just lost, so it is
    // loaded afresh before the replies are retracted.
    ReloadAfterLostGroup();
  }
  // Works on a copy because Close erases from m_touched. Assigning into a member vector reuses its
  // storage from pass to pass.
  m_flushing.assign(m_touched.Ids().begin(), m_touched.Ids().end());
  m_touched.Clear();
  for (const std::uint64_t id : m_flushing) {
    const auto it = m_connections.find(id);
    if (it == m_connections.end()) {
      continue;
    }
    Connection& connection = *it->second;
    if (durable) {
      connection.ConfirmHeld();
    } else {
      connection.RetractHeld();
    }
    const bool drained = connection.PeerGone() && !m_pending.Contains(id);
    // Flush stands first so that it runs in every case: even a connection about to be closed gets
    // an attempt to send its last replies.
    if (!connection.Flush() || connection.Finished() || drained) {
      Close(id);
      continue;
    }
    if (connection.Resumable()) {
      m_pending.Insert(id);
    }
    UpdateInterest(id, connection);
  }
}

void Daemon::ReloadAfterLostGroup() {
  Snapshot snapshot;
  std::string error;
  if (!m_store->Load(snapshot, error)) {
    // The engine cannot go on without matching the database. The stop request makes the descriptor
    // readable, so the next pass ends the loop.
    LogError("stopping: %s", error.c_str());
    RequestStop();
    return;
  }
  // The engine is refilled in place and not replaced, because m_context holds a reference to this
  // object.
  m_engine->Reload(std::move(snapshot));
}

void Daemon::RunTimers() {
  const auto now = Clock::now();
  for (const auto& [id, connection] : m_connections) {
    const auto deadline = connection->Deadline();
    if (deadline && *deadline <= now) {
      connection->OnTimer(*m_context, now);
      m_touched.Insert(id);
      // ServePending has already run in this pass, so the connection is processed in the next one,
      // which starts without sleeping. What OnTimer left to send goes out in this pass through
      // m_touched.
      m_pending.Insert(id);
    }
  }
}

void Daemon::Housekeep(Clock::time_point now) {
  if (now - m_lastHousekeeping < kHousekeepingGap) {
    return;
  }
  // Set before trimming, so a failing database is tried again after the gap and not on every pass.
  m_lastHousekeeping = now;
  std::size_t deleted = 0;
  if (m_engine->TrimJobHistory(now, deleted) != Status::kOk) {
    LogError("the job history could not be trimmed: the database could not be read or written");
  }
}

int Daemon::NextTimeoutMs() const {
  Clock::time_point next = m_lastHousekeeping + kHousekeepingIdle;
  for (const auto& [id, connection] : m_connections) {
    const auto deadline = connection->Deadline();
    if (deadline && *deadline < next) {
      next = *deadline;
    }
  }
  // Rounded up: a deadline 0.4 ms away gives 1, where 0 would spin until it is due. A deadline
  // already past gives a negative number, which the clamp turns into 0, because epoll_wait takes a
  // negative timeout as waiting forever.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
}

int Daemon::WaitForEvents(epoll_event* events, int capacity, bool hadWork) {
  // Work is left over, so the wait only collects new events and does not sleep. This lets other
  // connections in between two batches of a busy one.
  if (!m_pending.Empty()) {
    return ::epoll_wait(m_epollFd, events, capacity, 0);
  }
  if (hadWork && m_config.busyPoll.count() > 0) {
    const Clock::time_point until = Clock::now() + m_config.busyPoll;
    do {
      const int ready = ::epoll_wait(m_epollFd, events, capacity, 0);
      // Any result but 0 ends the spin, including -1, whose errno Run examines.
      if (ready != 0) {
        return ready;
      }
      // A client on this core runs first: the loop only spins on a core no one else wants.
      ::sched_yield();
    } while (Clock::now() < until);
  }
  return ::epoll_wait(m_epollFd, events, capacity, NextTimeoutMs());
}

// Reading is switched off while the connection wants no more input, since unread data would keep
// waking the loop. EPOLLOUT is likewise asked for only while needed, because an idle socket is
// nearly always writable.
void Daemon::UpdateInterest(std::uint64_t id, Connection& connection) {
  const std::uint32_t wanted =
      (connection.WantsRead(m_config.maxFrameBody) ? EPOLLIN : 0u) |
      (connection.WantsWrite() || connection.WaitsForOutput() ? EPOLLOUT : 0u);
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
  // Session 0 means none was opened. The session is ended first, while the connection's state can
  // still be read.
  if (it->second->State().session != 0 && m_engine) {
    m_engine->CloseSession(it->second->State().session);
  }
  ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->second->Fd(), nullptr);
  m_connections.erase(it);
  m_interest.erase(id);
  m_pending.Erase(id);
  m_touched.Erase(id);
  // A descriptor may just have become free, so the reserve is restored before the listeners are
  // resumed.
  if (m_reserveFd < 0) {
    m_reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  PauseListeners(false);
}

void Daemon::Teardown() {
  // Connections go first, while the engine and the epoll descriptor that Close uses still exist.
  // Close erases the entry, so begin() moves on until the map is empty.
  while (!m_connections.empty()) {
    Close(m_connections.begin()->first);
  }
  for (const int fd : m_tcpFds) {
    ::close(fd);
  }
  m_tcpFds.clear();
  // Each is set to -1 after closing, which lets Teardown run again. The handed-over socket is
  // still in the configuration if Start failed before OpenListeners took it.
  for (int* fd : {&m_localFd, &m_epollFd, &m_reserveFd, &m_config.handedSocketFd}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
  if (m_socketMade) {
    ::unlink(m_config.socketPath.c_str());
    m_socketMade = false;
  }
  // Borrowers go before what they borrow: the context before the login guard, credentials and
  // engine, then the engine before the logged store, and that before the store.
  m_context.reset();
  m_failedLogins.reset();
  m_tls.reset();
  m_credentials.reset();
  m_engine.reset();
  m_loggedStore.reset();
  m_store.reset();
  // The database is let go only once it is closed.
  if (m_lockFd >= 0) {
    ::close(m_lockFd);
    m_lockFd = -1;
  }
}

}  // namespace jobd
