// The one clock of the system services: every time limit and sleep of the
// library (SemTake, ThreadRelinquish) runs on it. Production runs at real time;
// tests make it faster with a scale factor, so that a 30000 ms limit can last
// 300 ms.
//
// The factor starts as KESTRAVON_TIME_SCALE from the environment, read once at
// the first use of the clock; a value that is not a positive finite number is
// ignored (factor 1). Every function here may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace corsyn {

using Clock = std::chrono::steady_clock;

// The factor by which every time limit and sleep is multiplied.
double TimeScale();

// Sets the factor for the whole process. A factor that is not positive and
// finite is ignored and gives false. A change does not stretch or shorten the
// waits already under way.
bool SetTimeScale(double factor);

// The factor that `text` asks for: a positive finite number written in the C
// locale's way ("0.01", "1e-3") and nothing else; nullopt otherwise (null,
// empty, blanks, trailing characters, 0, negative, infinity, NaN).
std::optional<double> ParseTimeScale(const char* text);

// How long a limit of `milliseconds` really lasts at the current factor.
// Very large results are capped at about thirty years.
Clock::duration ScaledDuration(std::uint32_t milliseconds);

// The moment at which a limit of `milliseconds` that starts now runs out.
Clock::time_point DeadlineAfter(std::uint32_t milliseconds);

// Suspends the calling thread for the scaled duration; 0 only yields.
void SleepFor(std::uint32_t milliseconds);

// Sets the factor for the lifetime of the object and then puts the previous
// one back. For tests; not meant to be nested across threads.
class ScopedTimeScale {
 public:
  explicit ScopedTimeScale(double factor);
  ~ScopedTimeScale();
  ScopedTimeScale(const ScopedTimeScale&) = delete;
  ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

 private:
  double m_previous;
};

}  // namespace corsyn
