// The login delay table and the bounded failure record.
#include "auth/login_throttle.h"

#include <algorithm>

namespace jobd::auth {
namespace {

constexpr std::chrono::milliseconds kFirstDelay{1000};
constexpr std::chrono::milliseconds kLongestDelay{30000};

}  // namespace

std::chrono::milliseconds LoginDelay(std::uint32_t failures) {
  if (failures < kFreeLoginFailures) {
    return std::chrono::milliseconds{0};
  }
  // Past five doublings the cap has long been reached; the shift stays small.
  const std::uint32_t doublings = std::min<std::uint32_t>(failures - kFreeLoginFailures, 5);
  return std::min(kFirstDelay * (1 << doublings), kLongestDelay);
}

FailureRecord::FailureRecord(std::size_t capacity, Clock::duration forgetAfter)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_forgetAfter(forgetAfter) {}

std::uint32_t FailureRecord::Failures(const std::string& source, Clock::time_point now) {
  const auto found = m_index.find(source);
  if (found == m_index.end()) {
    return 0;
  }
  if (now - found->second->last >= m_forgetAfter) {
    Forget(found->second);
    return 0;
  }
  return found->second->failures;
}

std::uint32_t FailureRecord::Failed(const std::string& source, Clock::time_point now) {
  const std::uint32_t failures = Failures(source, now) + 1;
  if (const auto found = m_index.find(source); found != m_index.end()) {
    m_entries.erase(found->second);
    m_index.erase(found);
  }
  // The oldest entries are at the back, whether stale or merely old.
  while (!m_entries.empty() &&
         (m_entries.size() >= m_capacity || now - m_entries.back().last >= m_forgetAfter)) {
    Forget(std::prev(m_entries.end()));
  }
  m_entries.push_front(Entry{source, failures, now});
  m_index[source] = m_entries.begin();
  return failures;
}

void FailureRecord::Forget(std::list<Entry>::iterator entry) {
  m_index.erase(entry->source);
  m_entries.erase(entry);
}

}  // namespace jobd::auth
