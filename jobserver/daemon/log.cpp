// Log lines to standard error or syslog.
#include "daemon/log.h"

#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace jobd {
namespace {

// Information and error lines go through one writer, which reads a process-wide atomic target and
// sends them to standard error, to syslog or nowhere. The target starts as standard error, so
// lines logged before SetLogTarget runs still appear. The two limiters write nothing themselves:
// they tell the caller whether a line is due and count what was held back.
std::atomic<LogTarget> g_target{LogTarget::kStderr};

void Write(int priority, const char* format, va_list arguments) {
  switch (g_target.load()) {
    case LogTarget::kStderr: {
      char line[512];
      // Text beyond 511 bytes is cut off here, and the line still ends in a null.
      std::vsnprintf(line, sizeof line, format, arguments);
      std::fprintf(stderr, "kestravon-jobd: %s\n", line);
      break;
    }
    case LogTarget::kSyslog:
      vsyslog(priority, format, arguments);
      break;
    case LogTarget::kNone:
      break;
  }
}

}  // namespace

void SetLogTarget(LogTarget target) {
  if (target == LogTarget::kSyslog) {
    openlog("kestravon-jobd", LOG_PID, LOG_DAEMON);
  }
  g_target = target;
}

void LogInfo(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Write(LOG_INFO, format, arguments);
  va_end(arguments);
}

void LogError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Write(LOG_ERR, format, arguments);
  va_end(arguments);
}

std::optional<std::uint64_t> LogThrottle::Occurred(std::chrono::steady_clock::time_point now) {
  // Counting comes before the check, so the total includes this call: with a 10-second interval,
  // calls at 0, 1, 2 and 10 seconds give 1, nothing, nothing and 3.
  ++m_count;
  if (m_last && now - *m_last < m_interval) {
    return std::nullopt;
  }
  m_last = now;
  const std::uint64_t count = m_count;
  m_count = 0;
  return count;
}

bool LogRate::Allow(std::chrono::steady_clock::time_point now) {
  if (!m_windowStart || now - *m_windowStart >= std::chrono::seconds(1)) {
    m_windowStart = now;
    m_inWindow = 0;
  }
  if (m_inWindow >= m_perSecond) {
    ++m_leftOut;
    return false;
  }
  ++m_inWindow;
  // Moving the count out makes only the first line of a new window report it: 5 calls with 3
  // allowed leave 2 for that line.
  m_reported = m_leftOut;
  m_leftOut = 0;
  return true;
}

std::string LogRate::LeftOutText() const {
  return m_reported == 0 ? std::string() : " (" + std::to_string(m_reported) + " more left out)";
}

std::string LogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would index
    // outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace jobd
