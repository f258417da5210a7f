// The library's one clock: a process-wide scale factor applied to every time
// limit and sleep.
#include "corsyn/clock.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corsyn {
namespace {

// Thirty years: far beyond any limit, and small enough that adding it to the
// steady clock's current time cannot overflow.
constexpr double kMaxScaledNanoseconds = 30.0 * 365 * 24 * 3600 * 1e9;

double FactorFromEnvironment() { return ParseTimeScale(std::getenv("KESTRAVON_TIME_SCALE")).value_or(1.0); }

// Initialised at first use, so the environment is read once and before any
// SetTimeScale can take effect.
std::atomic<double>& Factor() {
  static std::atomic<double> factor{FactorFromEnvironment()};
  return factor;
}

bool IsUsableFactor(double factor) { return std::isfinite(factor) && factor > 0.0; }

}  // namespace

double TimeScale() { return Factor().load(); }

bool SetTimeScale(double factor) {
  if (!IsUsableFactor(factor)) {
    return false;
  }
  Factor().store(factor);
  return true;
}

std::optional<double> ParseTimeScale(const char* text) {
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  // from_chars, unlike strtod, ignores the locale a desktop program may set.
  const char* end = text + std::strlen(text);
  double factor = 0.0;
  const auto [stop, error] = std::from_chars(text, end, factor);
  if (error != std::errc() || stop != end || !IsUsableFactor(factor)) {
    return std::nullopt;
  }
  return factor;
}

Clock::duration ScaledDuration(std::uint32_t milliseconds) {
  const double nanoseconds = std::min(static_cast<double>(milliseconds) * 1e6 * TimeScale(), kMaxScaledNanoseconds);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

Clock::time_point DeadlineAfter(std::uint32_t milliseconds) { return Clock::now() + ScaledDuration(milliseconds); }

void SleepFor(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_until(DeadlineAfter(milliseconds));
}

ScopedTimeScale::ScopedTimeScale(double factor) : m_previous(TimeScale()) { SetTimeScale(factor); }

ScopedTimeScale::~ScopedTimeScale() { SetTimeScale(m_previous); }

}  // namespace corsyn
