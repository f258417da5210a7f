// How failed TCP logins are slowed: the wait before an answer to a source
// address that has failed before, and the bounded record of failures per
// address that it is read from. Pure logic; owned by the daemon's loop
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace jobd::auth {

// Attempts an address may fail before its answers are slowed.
constexpr std::uint32_t kFreeLoginFailures = 5;

// The wait (at real time) before the answer to a proof from an address that
// has already failed `failures` times: none for the first free ones, then
// 1 s, doubling with each failure, at most 30 s.
std::chrono::milliseconds LoginDelay(std::uint32_t failures);

// Failed logins per source address. Bounded: beyond `capacity` addresses the
// one that failed longest ago is dropped, and an address that has not failed
// for `forgetAfter` starts afresh, so a flood from many addresses cannot grow
// it without limit. A successful login forgets nothing: one valid account
// must not buy free guesses at another's secret.
class FailureRecord {
 public:
  using Clock = std::chrono::steady_clock;

  FailureRecord(std::size_t capacity, Clock::duration forgetAfter);

  // The failures on record for `source` at `now`.
  std::uint32_t Failures(const std::string& source, Clock::time_point now);
  // Records one more failure of `source`; the count with it.
  std::uint32_t Failed(const std::string& source, Clock::time_point now);
  std::size_t Size() const { return m_entries.size(); }

 private:
  struct Entry {
    std::string source;
    std::uint32_t failures = 0;
    Clock::time_point last;
  };
  void Forget(std::list<Entry>::iterator entry);

  std::size_t m_capacity;
  Clock::duration m_forgetAfter;
  // Most recent failure first.
  std::list<Entry> m_entries;
  std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
};

}  // namespace jobd::auth
