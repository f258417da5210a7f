// The end of the session: SIGTERM and SIGHUP become one call of the handler
// on the main thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "desktop.h"
#include "framework/testing.h"

namespace {

class EndSessionTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }
  void TearDown() override {
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }
};

TEST_P(EndSessionTest, SignalCallsTheHandlerOnTheMainThread) {
  fwtest::Pump(0);  // brings up the platform
  int calls = 0;
  std::thread::id caller;
  kfw::desktop::InstallEndSessionHandler([&] {
    ++calls;
    caller = std::this_thread::get_id();
  });
  int signal = GetParam();
  std::thread([signal] { kill(getpid(), signal); }).join();
  ASSERT_TRUE(fwtest::RunUntil([&] { return calls > 0; }, 5000));
  EXPECT_EQ(caller, std::this_thread::get_id());
  fwtest::Pump(50);
  EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSessionTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& signal) { return std::string(signal.param == SIGTERM ? "Term" : "Hangup"); });

}  // namespace
