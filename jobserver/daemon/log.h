// The daemon's log: one line per event worth knowing (start, stop, a client
// refused, a storage failure), to standard error or to syslog. Never given
// secrets, proofs or nonces. Called from the main thread and the loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jobd {

enum class LogTarget { kStderr, kSyslog, kNone };

// Chooses where lines go; set before the loop starts.
void SetLogTarget(LogTarget target);
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text a peer chose (a user name), fit for a log line: control characters,
// quotes, backslashes and bytes beyond ASCII become \xNN, so that it can
// neither end the line nor pass for another one.
std::string LogText(std::string_view text);

// Lets one line of a repeating fault through per interval and counts the
// rest, so that a fault met thousands of times a second cannot flood the log.
class LogThrottle {
 public:
  explicit LogThrottle(std::chrono::steady_clock::duration interval) : m_interval(interval) {}
  // Counts one occurrence. When a line is due: how many occurrences it
  // stands for (this one and those held back since the last line).
  std::optional<std::uint64_t> Occurred(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration m_interval;
  std::optional<std::chrono::steady_clock::time_point> m_last;
  std::uint64_t m_count = 0;
};

// Lets a few lines of one kind through each second and leaves out the
// rest, counting them: the next line let through says how many were left
// out before it (LeftOut), so a flood of connections that never log in
// costs the log a few lines a second. Owned by one thread.
class LogRate {
 public:
  explicit LogRate(std::uint32_t perSecond) : m_perSecond(perSecond) {}
  // Whether this line goes. When it does, the lines left out before it are
  // in LeftOut until the next call.
  bool Allow(std::chrono::steady_clock::time_point now);
  std::uint64_t LeftOut() const { return m_reported; }
  // " (N more left out)" when lines were left out before this one, else "".
  std::string LeftOutText() const;

 private:
  std::uint32_t m_perSecond;
  std::optional<std::chrono::steady_clock::time_point> m_windowStart;
  std::uint32_t m_inWindow = 0;
  std::uint64_t m_leftOut = 0;
  std::uint64_t m_reported = 0;
};

}  // namespace jobd
