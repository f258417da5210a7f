// Waiting in tests for a condition that another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace corsyn_test {

// True as soon as `condition` holds; false when it still does not after ten
// seconds of real time.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace corsyn_test
