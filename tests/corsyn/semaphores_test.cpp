// Semaphores: availability, counting, time limits on the scaled clock, and
// use across threads, including a destroy during a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "corsyn/clock.h"
#include "corsyn/testing.h"
#include "services/corsyn.h"
#include "wait_for.h"

namespace {

using corsyn_test::WaitFor;

// Drives the semaphore calls by handle, where status 0 means success and a nonzero status means a
// refusal or a limit that ran out. Takes with limit 0 probe the count without blocking, and longer
// limits let a take really wait. Where another thread is involved, SemWaiters polled through
// WaitFor tells when a take is blocked, so that the signal or destroy comes during the wait and
// not before it.
TEST(Semaphores, ANewSemaphoreIsNotAvailableAndATestTakesOneSignal) {
  const SEMHANDLE semaphore = SemCreate(1);
  ASSERT_NE(semaphore, 0u);
  EXPECT_NE(SemTake(semaphore, 0), 0u);
  EXPECT_EQ(SemSignal(semaphore), 0u);
  EXPECT_EQ(SemTake(semaphore, 0), 0u);
  EXPECT_NE(SemTake(semaphore, 0), 0u);
  EXPECT_EQ(SemDestroy(semaphore), 0u);
}

struct CountCase {
  int maxCount;
  int signals;
  int takes;
};

class SemaphoreCountTest : public ::testing::TestWithParam<CountCase> {};

// Signals past the maximum still return 0 but add nothing. With {2, 3, 2} the third signal is
// dropped and two takes succeed; with {5, 3, 3} the maximum is not reached, so all three signals
// count.
TEST_P(SemaphoreCountTest, SignalsCountUpToTheMaximum) {
  const CountCase& c = GetParam();
  const SEMHANDLE semaphore = SemCreate(c.maxCount);
  for (int i = 0; i < c.signals; ++i) {
    EXPECT_EQ(SemSignal(semaphore), 0u);
  }
  for (int i = 0; i < c.takes; ++i) {
    EXPECT_EQ(SemTake(semaphore, 0), 0u) << i;
  }
  EXPECT_NE(SemTake(semaphore, 0), 0u);
  SemDestroy(semaphore);
}

INSTANTIATE_TEST_SUITE_P(Counts, SemaphoreCountTest,
                         ::testing::Values(CountCase{1, 3, 1}, CountCase{2, 3, 2}, CountCase{5, 3, 3}));

TEST(Semaphores, AMaximumBelowOneIsRefused) {
  EXPECT_EQ(SemCreate(0), 0u);
  EXPECT_EQ(SemCreate(-1), 0u);
}

TEST(Semaphores, ALimitRunsOutOnTheScaledClock) {
  corsyn::ScopedTimeScale scale(0.001);
  const SEMHANDLE semaphore = SemCreate(1);
  const auto start = std::chrono::steady_clock::now();
  // 30000 ms at scale 0.001 is 30 ms of real time, the lower bound checked next.
  EXPECT_NE(SemTake(semaphore, 30000), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  SemDestroy(semaphore);
}

// The handle travels by value inside the pointer, so nothing has to outlive the creating call.
// Signalling only once a waiter is counted makes the take block first instead of finding a signal
// ready.
unsigned SignalOnceWaited(void* argument) {
  const auto semaphore = static_cast<SEMHANDLE>(reinterpret_cast<std::uintptr_t>(argument));
  if (WaitFor([&] { return corsyn::SemWaiters(semaphore) == 1; })) {
    SemSignal(semaphore);
  }
  return 0;
}

TEST(Semaphores, ASignalFromAnotherThreadWakesAWaiter) {
  const SEMHANDLE semaphore = SemCreate(1);
  ASSERT_NE(ThreadCreate(SignalOnceWaited, reinterpret_cast<void*>(static_cast<std::uintptr_t>(semaphore))), 0u);
  EXPECT_EQ(SemTake(semaphore, 30000), 0u);
  SemDestroy(semaphore);
}

// A destroy during a wait wakes the waiter with a nonzero status. Were it
// not woken, the waiter would sit out its (practically endless) limit.
TEST(Semaphores, DestroyDuringAWaitWakesTheWaiter) {
  const SEMHANDLE semaphore = SemCreate(1);
  // Starts at the success value, so the last check passes only if the waiter stored a nonzero
  // status.
  std::atomic<KSTATUS> result{0};
  std::thread waiter([&] { result = SemTake(semaphore, 0xFFFFFFFFu); });
  ASSERT_TRUE(WaitFor([&] { return corsyn::SemWaiters(semaphore) == 1; }));
  EXPECT_EQ(SemDestroy(semaphore), 0u);
  waiter.join();
  EXPECT_NE(result.load(), 0u);
}

TEST(Semaphores, BadHandlesAreRefused) {
  const SEMHANDLE destroyed = SemCreate(1);
  ASSERT_EQ(SemDestroy(destroyed), 0u);
  for (const SEMHANDLE bad : {SEMHANDLE{0}, destroyed, SEMHANDLE{0xFFFFFFF0u}}) {
    EXPECT_NE(SemTake(bad, 0), 0u) << bad;
    // A limit above 0 must not turn the refusal into a success either.
    EXPECT_NE(SemTake(bad, 10), 0u) << bad;
    EXPECT_NE(SemSignal(bad), 0u) << bad;
    EXPECT_NE(SemDestroy(bad), 0u) << bad;
  }
  // A handle number must not come back at once, or a stale handle would reach the new semaphore.
  const SEMHANDLE next = SemCreate(1);
  EXPECT_NE(next, destroyed);
  SemDestroy(next);
}

// Signals and takes from several threads at once: none is lost or doubled.
TEST(Semaphores, ConcurrentSignalsAndTakesBalance) {
  constexpr int kPerThread = 250;
  // The maximum of 1000 is twice the 500 signals sent, so none can be dropped for reaching it.
  const SEMHANDLE semaphore = SemCreate(4 * kPerThread);
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        SemSignal(semaphore);
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        taken += SemTake(semaphore, 30000) == 0 ? 1 : 0;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(taken.load(), 2 * kPerThread);
  // 500 signals less 500 takes leaves 0; a successful take here would mean a signal was counted
  // twice.
  EXPECT_NE(SemTake(semaphore, 0), 0u);
  SemDestroy(semaphore);
}

}  // namespace
