// The library's state under its one lock: login and logout, one round trip
// at a time with a deadline, registrations, polls, and the restoring of the
// login and the registrations after the server came back.
#include "library.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "vrn/statuses.h"

namespace vrn {
namespace {

using std::chrono::milliseconds;

// No call waits longer than this for the lock and its round trip together.
constexpr milliseconds kCallBudget{900};
// A login tries its candidates within this.
constexpr milliseconds kLoginBudget{1000};
// One round trip's own limit, and the least it is given at the end of a budget.
constexpr milliseconds kRoundTripLimit{700};
constexpr milliseconds kLeastRoundTrip{100};
constexpr milliseconds kConnectLimit{300};
// A lost server is tried again at most this often.
constexpr milliseconds kRetryInterval{1000};

// The library logs in as the status server: it does not count as a connected application.
constexpr jobd::ClientKind kClientKind = jobd::ClientKind::kStatusServer;

constexpr KSTATUS kNotLoggedIn = jobd::ToWire(jobd::Status::kNotLoggedIn);
constexpr KSTATUS kAlreadyLoggedIn = jobd::ToWire(jobd::Status::kAlreadyLoggedIn);
constexpr KSTATUS kBadHandle = jobd::ToWire(jobd::Status::kBadHandle);
constexpr KSTATUS kEventsDropped = jobd::ToWire(jobd::Status::kEventsDropped);

milliseconds RoundTripLimit(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return std::clamp(left, kLeastRoundTrip, kRoundTripLimit);
}

}  // namespace

Library& Library::Instance() {
  static Library library;
  return library;
}

bool Library::Acquire(Lock& lock, Clock::time_point deadline) {
  lock = Lock(m_mutex, std::defer_lock);
  return lock.try_lock_until(deadline);
}

KSTATUS Library::AcquireLoggedIn(Lock& lock, Clock::time_point deadline) {
  if (!Acquire(lock, deadline)) {
    return kStatusBusy;
  }
  return m_loggedIn ? 0 : kNotLoggedIn;
}

void Library::Limit(Clock::time_point deadline) { m_connection.SetCallLimit(RoundTripLimit(deadline)); }

KSTATUS Library::Open() {
  Lock lock;
  if (!Acquire(lock, Clock::now() + kCallBudget)) {
    return kStatusBusy;
  }
  m_open = true;
  return 0;
}

KSTATUS Library::Close() {
  const auto deadline = Clock::now() + kCallBudget;
  Lock lock;
  if (!Acquire(lock, deadline)) {
    return kStatusBusy;
  }
  if (!m_open) {
    return kStatusNotOpen;
  }
  if (m_loggedIn && m_connection.IsOpen()) {
    Limit(deadline);
    m_connection.Logout();  // the session ends with the connection anyway
  }
  EndLogin();
  m_open = false;
  return 0;
}

void Library::EndLogin() {
  m_connection.Close();
  m_loggedIn = false;
  m_utilityHandle = 0;
  m_registrations.clear();
  m_order.clear();
  m_byServerId.clear();
  m_resync.clear();
  m_lastAttempt.reset();
  m_lossUnpolled = false;
  ++m_generation;
}

bool Library::MeansServerAway(KSTATUS status) {
  switch (status) {
    case jobd::client::kStatusNoServer:
    case jobd::client::kStatusConnectionLost:
    case jobd::client::kStatusBadReply:
    case jobd::client::kStatusNotConnected:
      return true;
    default:
      return false;
  }
}

KSTATUS Library::NoteLoss(KSTATUS status) {
  if (MeansServerAway(status)) {
    m_lossUnpolled = true;
  }
  return status;
}

KSTATUS Library::Connect(const Target& target, Clock::time_point deadline, jobd::client::LoginInfo* info) {
  jobd::client::Options options;
  options.connectLimit = std::min(kConnectLimit, RoundTripLimit(deadline));
  options.callLimit = RoundTripLimit(deadline);
  if (const std::uint32_t status = m_connection.Open(target.endpoint, options); status != 0) {
    ExplainRefusal(target, status);
    return status;
  }
  Limit(deadline);
  const std::uint32_t status = m_connection.Login(kClientKind, target.loginDdsName, info);
  if (status != 0) {
    m_connection.Close();
  }
  return status;
}

// The program's own messages cannot say why another machine's job server
// refused it (a changed key, an unknown host, a wrong or missing secret):
// that goes to standard error, once until the reason changes, for the person
// who looks at the program's log.
void Library::ExplainRefusal(const Target& target, std::uint32_t status) {
  std::string reason = m_connection.Problem();
  if (status == jobd::client::kStatusNoSecret) {
    reason = "this user has no secret for logins over the network (see KESTRAVON_JOBD_SECRET_FILE, or put it in "
             "~/.config/kestravon/jobd.secret)";
  } else if (status == jobd::ToWire(jobd::Status::kAuthFailed)) {
    reason = "it refused this user's secret";
  } else if (status == jobd::ToWire(jobd::Status::kLoginSlowed)) {
    reason = "too many failed logins of this user from this machine; it takes logins again shortly";
  }
  if (reason.empty()) {
    return;
  }
  const std::string sentence = "the job server at " + jobd::client::FormatEndpoint(target.endpoint) +
                               " cannot be used: " + reason + " (" + jobd::client::StatusName(status) + ")";
  if (sentence != m_lastExplained) {
    std::fprintf(stderr, "Kestravon Server: %s.\n", sentence.c_str());
    m_lastExplained = sentence;
  }
}

KSTATUS Library::Login(const std::vector<Target>& targets, LoginOrigin origin, jobd::client::LoginInfo* info,
                       VRNID* handle) {
  const auto deadline = Clock::now() + kLoginBudget;
  Lock lock;
  if (!Acquire(lock, deadline)) {
    return kStatusBusy;
  }
  if (!m_open && origin == LoginOrigin::kNamedServer) {
    return kStatusNotOpen;
  }
  if (m_loggedIn) {
    return kAlreadyLoggedIn;
  }
  KSTATUS status = kStatusUnknownServer;
  jobd::client::LoginInfo login;
  const Target* chosen = nullptr;
  for (const Target& target : targets) {
    status = Connect(target, deadline, &login);
    if (status == 0) {
      chosen = &target;
      break;
    }
    if (Clock::now() >= deadline) {
      break;
    }
  }
  if (chosen == nullptr) {
    return status;
  }
  m_open = true;
  m_loggedIn = true;
  m_origin = origin;
  m_target = *chosen;
  m_login = login;
  m_utilityHandle = origin == LoginOrigin::kUtility ? std::max<VRNID>(login.sessionId, 1) : 0;
  m_lastAttempt.reset();
  ++m_generation;
  if (info != nullptr) {
    *info = login;
  }
  if (handle != nullptr) {
    *handle = m_utilityHandle;
  }
  return 0;
}

KSTATUS Library::Logout(std::optional<VRNID> utilityHandle) {
  const auto deadline = Clock::now() + kCallBudget;
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, deadline); status != 0) {
    return status;
  }
  if (utilityHandle && (m_origin != LoginOrigin::kUtility || *utilityHandle != m_utilityHandle)) {
    return kBadHandle;
  }
  if (m_connection.IsOpen()) {
    Limit(deadline);
    m_connection.Logout();  // the session ends with the connection anyway
  }
  EndLogin();
  if (utilityHandle) {
    m_open = false;
  }
  return 0;
}

KSTATUS Library::ServerName(std::string* hostName) {
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, Clock::now() + kCallBudget); status != 0) {
    return status;
  }
  *hostName = m_target.hostName.empty() ? m_login.hostName : m_target.hostName;
  return 0;
}

KSTATUS Library::ServerMode(std::uint16_t* mode) {
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, Clock::now() + kCallBudget); status != 0) {
    return status;
  }
  *mode = m_login.serverMode;
  return 0;
}

KSTATUS Library::EnsureConnected(Clock::time_point deadline) {
  return m_connection.IsOpen() ? 0 : Restore(deadline);
}

// The server went away: log in again as before and make every registration
// anew under its old handle. Each restored registration is owed one event,
// since changes while the server was away were not seen.
KSTATUS Library::Restore(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (m_lastAttempt && now - *m_lastAttempt < kRetryInterval) {
    return m_lastFailure;
  }
  m_lastAttempt = now;
  jobd::client::LoginInfo login;
  if (const KSTATUS status = Connect(m_target, deadline, &login); status != 0) {
    m_lastFailure = status;
    return status;
  }
  m_login = login;
  Reregister(deadline);
  if (!m_connection.IsOpen()) {
    m_lastFailure = jobd::client::kStatusConnectionLost;
    return m_lastFailure;
  }
  m_lastAttempt.reset();
  return 0;
}

void Library::Reregister(Clock::time_point deadline) {
  m_byServerId.clear();
  for (const VRNID handle : m_order) {
    Registration& registration = m_registrations[handle];
    registration.serverId = 0;
    if (!m_connection.IsOpen()) {
      continue;
    }
    Limit(deadline);
    jobd::RegistrationId id = 0;
    if (m_connection.RegisterEvent(registration.object, registration.scope, registration.setKind, &id) == 0) {
      registration.serverId = id;
      m_byServerId[id] = handle;
    }
  }
  m_resync = m_order;
}

KSTATUS Library::Run(const std::function<std::uint32_t(jobd::client::Connection&)>& request) {
  const auto deadline = Clock::now() + kCallBudget;
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, deadline); status != 0) {
    return status;
  }
  if (const KSTATUS status = EnsureConnected(deadline); status != 0) {
    return NoteLoss(status);
  }
  Limit(deadline);
  return NoteLoss(request(m_connection));
}

KSTATUS Library::Register(const Registration& registration, VRNID* handle) {
  const auto deadline = Clock::now() + kCallBudget;
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, deadline); status != 0) {
    return status;
  }
  if (const KSTATUS status = EnsureConnected(deadline); status != 0) {
    return NoteLoss(status);
  }
  Limit(deadline);
  jobd::RegistrationId id = 0;
  if (const KSTATUS status = m_connection.RegisterEvent(registration.object, registration.scope,
                                                        registration.setKind, &id);
      status != 0) {
    return NoteLoss(status);
  }
  const VRNID made = m_nextHandle++;
  if (m_nextHandle == 0) {
    m_nextHandle = 1;
  }
  Registration& stored = m_registrations[made];
  stored = registration;
  stored.serverId = id;
  m_order.push_back(made);
  m_byServerId[id] = made;
  *handle = made;
  return 0;
}

// The registration is forgotten here whatever the server answers, so that
// it is never restored.
KSTATUS Library::Unregister(VRNID handle) {
  const auto deadline = Clock::now() + kCallBudget;
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, deadline); status != 0) {
    return status;
  }
  const auto found = m_registrations.find(handle);
  if (found == m_registrations.end()) {
    return kBadHandle;
  }
  const KSTATUS reached = NoteLoss(EnsureConnected(deadline));
  const jobd::RegistrationId serverId = found->second.serverId;
  m_registrations.erase(found);
  std::erase(m_order, handle);
  std::erase(m_resync, handle);
  if (serverId != 0) {
    m_byServerId.erase(serverId);
  }
  if (reached != 0 || serverId == 0) {
    return reached;
  }
  Limit(deadline);
  return NoteLoss(m_connection.UnregisterEvent(serverId));
}

KSTATUS Library::Poll(std::vector<Delivery>* deliveries, std::uint64_t* generation) {
  deliveries->clear();
  const auto deadline = Clock::now() + kCallBudget;
  Lock lock;
  if (const KSTATUS status = AcquireLoggedIn(lock, deadline); status != 0) {
    return status;
  }
  const KSTATUS reached = EnsureConnected(deadline);
  const bool lossUnpolled = std::exchange(m_lossUnpolled, false);
  if (reached != 0) {
    return reached;
  }
  if (lossUnpolled) {
    return jobd::client::kStatusConnectionLost;
  }
  Limit(deadline);
  std::vector<jobd::Event> events;
  const KSTATUS status = m_connection.PollEvents(&events);
  if (status != 0 && status != kEventsDropped) {
    return status;
  }
  // Lost events cannot be told apart: every registration hears once.
  if (status == kEventsDropped) {
    m_resync = m_order;
  }
  Deliveries(events, deliveries);
  *generation = m_generation;
  return 0;
}

// The events of known registrations in the server's order, then one for
// each registration still owed one after a restore.
void Library::Deliveries(const std::vector<jobd::Event>& events, std::vector<Delivery>* deliveries) {
  std::unordered_set<VRNID> heard;
  for (const jobd::Event& event : events) {
    const auto known = m_byServerId.find(event.registration);
    if (known == m_byServerId.end()) {
      continue;
    }
    const Registration& registration = m_registrations[known->second];
    deliveries->push_back({known->second, registration.window, registration.message, event.object, event.reasons});
    heard.insert(known->second);
  }
  for (const VRNID handle : m_resync) {
    if (!heard.contains(handle)) {
      const Registration& registration = m_registrations[handle];
      deliveries->push_back(
          {handle, registration.window, registration.message, registration.object, jobd::kReasonInitial});
    }
  }
  m_resync.clear();
}

bool Library::StillDeliverable(const Delivery& delivery, std::uint64_t generation) {
  Lock lock;
  if (!Acquire(lock, Clock::now() + kCallBudget)) {
    return false;
  }
  return m_loggedIn && m_generation == generation && m_registrations.contains(delivery.handle);
}

}  // namespace vrn
