// The job server client library's one process-wide state: whether it is
// open, the login and its connection, the event registrations, and the
// restoring of all of them after the server went away and came back.
//
// Threads: every member may be called from any thread; the state is kept
// under one lock that is held for at most one round trip (or one
// restoring attempt) and never while a window message is delivered. No call
// waits more than about a second, however the server behaves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/client.h"
#include "services/vrn.h"

namespace vrn {

using Clock = std::chrono::steady_clock;

// Where the library logs in: the endpoint, the names it is known by, and
// the DDS name sent with LOGIN ("" accepts the server whatever its name).
struct Target {
  jobd::client::Endpoint endpoint;
  std::string hostName;
  std::string loginDdsName;
};

// One registration as the caller knows it.
struct Registration {
  VRNID object = 0;
  std::uint32_t scope = 0;
  std::uint32_t setKind = 0;
  HWND window = 0;
  UINT message = 0;
  jobd::RegistrationId serverId = 0;  // 0: not held by the server now
};

// One window message that VrnPollEvents is to deliver.
struct Delivery {
  VRNID handle = 0;
  HWND window = 0;
  UINT message = 0;
  VRNID object = 0;
  std::uint32_t reasons = 0;
};

// A lock whose waiters give up at a deadline. Made of a mutex and a
// condition variable (rather than std::timed_mutex) so that ThreadSanitizer
// sees every hand-over.
class TimedLock {
 public:
  bool try_lock_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(m_mutex);
    if (!m_released.wait_until(guard, deadline, [this] { return !m_held; })) {
      return false;
    }
    m_held = true;
    return true;
  }
  void unlock() {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_held = false;
    }
    m_released.notify_one();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_held = false;
};

// How a login was opened: VuLogin closes the library again at VuLogout.
enum class LoginOrigin { kNamedServer, kUtility };

class Library {
 public:
  static Library& Instance();

  KSTATUS Open();
  // Logs out (when logged in) and closes. Nonzero when it was not open.
  KSTATUS Close();

  // Connects to the first target that accepts the login, within one
  // deadline for all of them; opens the library first for kUtility.
  // `handle` receives the login's handle (nonzero) for VuLogout.
  KSTATUS Login(const std::vector<Target>& targets, LoginOrigin origin, jobd::client::LoginInfo* info, VRNID* handle);
  // LOGOUT and close; 0 when a login was open (also when the server is
  // away: the session has ended either way). With kUtility the login handle
  // must match and the library is closed too.
  KSTATUS Logout(std::optional<VRNID> utilityHandle);

  KSTATUS ServerName(std::string* hostName);
  KSTATUS ServerMode(std::uint16_t* mode);

  // Runs one request on the logged-in connection, restoring the connection
  // first when it was lost (at most one attempt a second).
  KSTATUS Run(const std::function<std::uint32_t(jobd::client::Connection&)>& request);

  KSTATUS Register(const Registration& registration, VRNID* handle);
  KSTATUS Unregister(VRNID handle);
  // One POLL_EVENTS round trip; `deliveries` in order, the events of
  // registrations restored since the last poll after them. `generation`
  // identifies the login the deliveries belong to. A loss of the server that
  // another call met since the last poll is reported by this poll, even
  // when the connection was restored meanwhile (its deliveries then wait for
  // the next poll): the caller learns that the server was away.

  KSTATUS Poll(std::vector<Delivery>* deliveries, std::uint64_t* generation);
  // Whether `delivery` may still be delivered: the login is the same and
  // its registration still exists.
  bool StillDeliverable(const Delivery& delivery, std::uint64_t generation);

  // Whether `status` says the job server could not be reached.
  static bool MeansServerAway(KSTATUS status);

 private:
  using Lock = std::unique_lock<TimedLock>;

  bool Acquire(Lock& lock, Clock::time_point deadline);
  // Acquire, then the login: kStatusBusy, kNotLoggedIn, or 0 with the lock held.
  KSTATUS AcquireLoggedIn(Lock& lock, Clock::time_point deadline);
  KSTATUS Connect(const Target& target, Clock::time_point deadline, jobd::client::LoginInfo* info);
  void ExplainRefusal(const Target& target, std::uint32_t status);
  KSTATUS EnsureConnected(Clock::time_point deadline);
  KSTATUS Restore(Clock::time_point deadline);
  void Reregister(Clock::time_point deadline);
  void Deliveries(const std::vector<jobd::Event>& events, std::vector<Delivery>* deliveries);
  void Limit(Clock::time_point deadline);
  void EndLogin();
  // Records a loss of the server met outside a poll; returns `status`.
  KSTATUS NoteLoss(KSTATUS status);

  TimedLock m_mutex;
  bool m_open = false;
  bool m_loggedIn = false;
  LoginOrigin m_origin = LoginOrigin::kNamedServer;
  VRNID m_utilityHandle = 0;
  Target m_target;
  jobd::client::LoginInfo m_login;
  jobd::client::Connection m_connection;
  std::optional<Clock::time_point> m_lastAttempt;
  std::uint32_t m_lastFailure = 0;
  std::string m_lastExplained;
  std::uint64_t m_generation = 1;
  bool m_lossUnpolled = false;

  std::unordered_map<VRNID, Registration> m_registrations;
  std::vector<VRNID> m_order;  // handles in the order they were made
  std::unordered_map<jobd::RegistrationId, VRNID> m_byServerId;
  std::vector<VRNID> m_resync;  // restored registrations owed one event
  VRNID m_nextHandle = 1;
};

}  // namespace vrn
