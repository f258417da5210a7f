// Worker threads and the sleep on the scaled clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "corsyn/clock.h"
#include "services/corsyn.h"

namespace {

struct Started {
  std::atomic<int> runs{0};
  SEMHANDLE done = 0;
};

unsigned RecordRun(void* argument) {
  auto* started = static_cast<Started*>(argument);
  ++started->runs;
  SemSignal(started->done);
  return 0;
}

TEST(Threads, EachThreadRunsItsEntryWithItsArgumentUnderItsOwnHandle) {
  Started started;
  started.done = SemCreate(2);
  const THREADHANDLE first = ThreadCreate(RecordRun, &started);
  const THREADHANDLE second = ThreadCreate(RecordRun, &started);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(SemTake(started.done, 30000), 0u);
  EXPECT_EQ(SemTake(started.done, 30000), 0u);
  EXPECT_EQ(started.runs.load(), 2);
  SemDestroy(started.done);
}

TEST(Threads, NoEntryGivesNoThread) { EXPECT_EQ(ThreadCreate(nullptr, nullptr), 0u); }

// At a thousandth of real time, a 30000 ms pause lasts 30 ms: at least that,
// and far less than the unscaled pause.
TEST(Threads, RelinquishSleepsOnTheScaledClock) {
  corsyn::ScopedTimeScale scale(0.001);
  const auto start = std::chrono::steady_clock::now();
  ThreadRelinquish(30000);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

}  // namespace
