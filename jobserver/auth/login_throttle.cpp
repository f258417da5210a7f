// The login delay table, the bounded failure record and the attempt rules.
#include "auth/login_throttle.h"

#include <algorithm>

namespace jobd::auth {
namespace {

// Rations login attempts by counting each admitted one as a failure before its outcome is known.
// Begin checks three records, by source and user together, by user and by source, and writes to
// them only when it admits the attempt. Proven then undoes that count and marks the pair in a
// fourth record, which lifts the two wider ceilings for it.
constexpr std::chrono::milliseconds kFirstDelay{1000};
constexpr std::chrono::milliseconds kLongestDelay{30000};
constexpr std::chrono::hours kProvenKeptFor{24 * 7};

// One key per (source, user) that no two pairs share: the source's length
// leads.
std::string PairKey(const std::string& source, const std::string& user) {
  // Without the length, "ab" with "c" and "a" with "bc" would share a key; here they give "2:abc"
  // and "1:abc".
  return std::to_string(source.size()) + ':' + source + user;
}

}  // namespace

std::chrono::milliseconds LoginDelay(std::uint32_t failures) {
  if (failures < kFreeLoginFailures) {
    return std::chrono::milliseconds{0};
  }
  // Past five doublings the cap has long been reached; the shift stays small.
  const std::uint32_t doublings = std::min<std::uint32_t>(failures - kFreeLoginFailures, 5);
  // 5 failures give 1 s, 6 give 2 s and 9 give 16 s; 10 would give 32 s and is cut to 30 s.
  return std::min(kFirstDelay * (1 << doublings), kLongestDelay);
}

FailureRecord::FailureRecord(std::size_t capacity, Clock::duration forgetAfter)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_forgetAfter(forgetAfter) {}

FailureRecord::Tally FailureRecord::Find(const std::string& key, Clock::time_point now) {
  const auto found = m_index.find(key);
  if (found == m_index.end()) {
    return {};
  }
  if (now - found->second->tally.last >= m_forgetAfter) {
    Drop(found->second);
    return {};
  }
  return found->second->tally;
}

std::uint32_t FailureRecord::Failed(const std::string& key, Clock::time_point now) {
  // An expired tally is dropped by this lookup, so its key starts again at 1.
  const std::uint32_t failures = Failures(key, now) + 1;
  // Removing the key's old entry first keeps it from counting towards the capacity and pushing out
  // another key. Re-adding it at the front keeps the list ordered by last failure, which the
  // eviction loop relies on.
  Forget(key);
  // The oldest entries are at the back, whether stale or merely old.
  while (!m_entries.empty() &&
         (m_entries.size() >= m_capacity || now - m_entries.back().tally.last >= m_forgetAfter)) {
    Drop(std::prev(m_entries.end()));
  }
  m_entries.push_front(Entry{key, Tally{failures, now}});
  m_index[key] = m_entries.begin();
  return failures;
}

void FailureRecord::Forgive(const std::string& key) {
  const auto found = m_index.find(key);
  // The check keeps an unsigned zero from wrapping. The time of the last failure and the place in
  // the list stay as they were.
  if (found != m_index.end() && found->second->tally.failures > 0) {
    --found->second->tally.failures;
  }
}

void FailureRecord::Forget(const std::string& key) {
  if (const auto found = m_index.find(key); found != m_index.end()) {
    Drop(found->second);
  }
}

void FailureRecord::Drop(std::list<Entry>::iterator entry) {
  // The index goes first, because the key passed here lives in the list entry.
  m_index.erase(entry->key);
  m_entries.erase(entry);
}

LoginThrottle::LoginThrottle(std::size_t capacity, Clock::duration forgetAfter, double scale)
    : m_scale(scale), m_pairs(capacity, forgetAfter), m_users(capacity, forgetAfter),
      m_sources(capacity, forgetAfter),
      m_proven(capacity, kProvenKeptFor) {}

LoginThrottle::Clock::duration LoginThrottle::Scaled(Clock::duration wait) const {
  return std::chrono::duration_cast<Clock::duration>(wait * m_scale);
}

std::optional<LoginThrottle::Clock::duration> LoginThrottle::Begin(const std::string& source,
                                                                   const std::string& user, Clock::time_point now) {
  const std::string pair = PairKey(source, user);
  const FailureRecord::Tally mine = m_pairs.Find(pair, now);
  const Clock::time_point pairReady = mine.last + Scaled(LoginDelay(mine.failures));
  // This wait holds even for a source that has proven the user, unlike the two below.
  if (mine.failures >= kFreeLoginFailures && now < pairReady) {
    return pairReady - now;
  }
  const bool provenHere = m_proven.Failures(pair, now) != 0;
  const FailureRecord::Tally everyone = m_users.Find(user, now);
  const Clock::time_point userReady = everyone.last + Scaled(kUserAttemptGap);
  if (everyone.failures >= kUserFreeFailures && now < userReady && !provenHere) {
    return userReady - now;
  }
  const FailureRecord::Tally host = m_sources.Find(source, now);
  const Clock::time_point hostReady = host.last + Scaled(kSourceAttemptGap);
  if (host.failures >= kSourceFreeFailures && now < hostReady && !provenHere) {
    return hostReady - now;
  }
  // Reached only on admission, so a refused attempt neither adds a failure nor prolongs the wait.
  m_pairs.Failed(pair, now);
  m_users.Failed(user, now);
  m_sources.Failed(source, now);
  return std::nullopt;
}

void LoginThrottle::Proven(const std::string& source, const std::string& user, Clock::time_point now) {
  const std::string pair = PairKey(source, user);
  m_pairs.Forget(pair);
  // Only this attempt is taken back here, so failures of other sources or at other users still
  // count.
  m_users.Forgive(user);
  m_sources.Forgive(source);
  // Failed serves here as a plain counter: any nonzero count means proven, and each proof renews
  // the week.
  m_proven.Failed(pair, now);
}

std::uint32_t LoginThrottle::Failures(const std::string& source, const std::string& user, Clock::time_point now) {
  return m_pairs.Failures(PairKey(source, user), now);
}

}  // namespace jobd::auth
