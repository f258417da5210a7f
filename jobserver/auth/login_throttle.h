// How TCP login attempts are rationed: every AUTH_START counts as a failed
// attempt until its proof is right, so parallel connections gain nothing;
// the attempts at one user from one source are slowed after a few failures,
// and the attempts at one user from all sources together, and from one
// source at all users together, have ceilings that spare only a source
// which has proven that user before. (Without the source's ceiling, a host
// could push its own failures out of the bounded record with attempts at
// made-up names.) A correct
// proof is never held back: a source that must wait is refused at once.
// Pure logic; owned by the daemon's loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace jobd::auth {

// Attempts at one user from one source that may fail before the next must wait.
constexpr std::uint32_t kFreeLoginFailures = 5;
// Failed attempts at one user from every source together beyond which
// sources that have not proven that user may try only once per
// kUserAttemptGap between them all.
constexpr std::uint32_t kUserFreeFailures = 50;
constexpr std::chrono::seconds kUserAttemptGap{10};
// Failed attempts from one source at all users together beyond which that
// source may begin only one attempt per kSourceAttemptGap.
constexpr std::uint32_t kSourceFreeFailures = 50;
constexpr std::chrono::seconds kSourceAttemptGap{1};

// The wait after the last of `failures` failed attempts before the next
// may begin: none for the first free ones, then 1 s, doubling with each
// failure, at most 30 s.
std::chrono::milliseconds LoginDelay(std::uint32_t failures);

// Failures per key. Bounded: beyond `capacity` keys the one that failed
// longest ago is dropped, and a key that has not failed for `forgetAfter`
// starts afresh, so a flood from many addresses cannot grow it without limit.
class FailureRecord {
 public:
  using Clock = std::chrono::steady_clock;

  struct Tally {
    std::uint32_t failures = 0;
    Clock::time_point last;
  };

  FailureRecord(std::size_t capacity, Clock::duration forgetAfter);

  // The failures on record for `key` at `now`, and when the last was.
  Tally Find(const std::string& key, Clock::time_point now);
  std::uint32_t Failures(const std::string& key, Clock::time_point now) { return Find(key, now).failures; }
  // Records one more failure of `key`; the count with it.
  std::uint32_t Failed(const std::string& key, Clock::time_point now);
  // Takes back one failure of `key` (an attempt that proved right).
  void Forgive(const std::string& key);
  // Forgets every failure of `key`.
  void Forget(const std::string& key);
  std::size_t Size() const { return m_entries.size(); }

 private:
  struct Entry {
    std::string key;
    Tally tally;
  };
  void Drop(std::list<Entry>::iterator entry);

  std::size_t m_capacity;
  Clock::duration m_forgetAfter;
  // Most recent failure first.
  std::list<Entry> m_entries;
  std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
};

class LoginThrottle {
 public:
  using Clock = FailureRecord::Clock;

  // `scale` multiplies every wait (tests run at a fraction of real time).
  LoginThrottle(std::size_t capacity, Clock::duration forgetAfter, double scale = 1.0);

  // Whether an attempt at `user` from `source` may begin at `now`. When it
  // may, it is counted as failed until Proven; when not, how long until one may.
  std::optional<Clock::duration> Begin(const std::string& source, const std::string& user, Clock::time_point now);
  // The attempt begun proved right: the source's failures at this user are
  // forgotten, and the source counts as one that has proven the user.
  void Proven(const std::string& source, const std::string& user, Clock::time_point now);
  // The attempts at `user` from `source` that failed or are under way.
  std::uint32_t Failures(const std::string& source, const std::string& user, Clock::time_point now);

 private:
  Clock::duration Scaled(Clock::duration wait) const;

  double m_scale;
  FailureRecord m_pairs;
  FailureRecord m_users;
  FailureRecord m_sources;
  // Sources that proved a user, kept a week after their last proof.
  FailureRecord m_proven;
};

}  // namespace jobd::auth
