// The printing-system layer: KvsInitialize makes sure this machine's job
// server runs, starting kestravon-jobd when none answers (a socket that
// systemd holds counts as one), and KvsShutdown stops only a daemon it
// started; a start can be told to be slow or to fail.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "corsyn/clock.h"
#include "peripheral_fixture.h"
#include "printing_system_fixture.h"
#include "services/corsyn.h"
#include "services/drivers.h"

namespace kv_test {
namespace {

class PrintingSystemTest : public PrintingSystemFixture {};

TEST_F(PrintingSystemTest, StartsTheDaemonWhenNoneAnswersAndStopsItAgain) {
  ASSERT_FALSE(Answers(m_socket));
  ASSERT_EQ(KvsInitialize(), 0u);
  EXPECT_TRUE(Answers(m_socket));
  // The daemon keeps its database where the profile says.
  EXPECT_TRUE(std::filesystem::exists(m_database));

  KvsShutdown();
  EXPECT_FALSE(Answers(m_socket));
}

TEST_F(PrintingSystemTest, LeavesADaemonItDidNotStartRunning) {
  const pid_t daemon = StartDaemon();
  ASSERT_NE(daemon, 0);
  ASSERT_EQ(KvsInitialize(), 0u);
  KvsShutdown();
  EXPECT_TRUE(Running(daemon));
  EXPECT_TRUE(Answers(m_socket));
}

// A job server that systemd runs or starts on first use of its socket.
struct ActivationCase {
  const char* name;
  bool usedBefore;  // a client has already started it
  std::chrono::milliseconds startDelay;
};

class ActivatedServerTest : public PrintingSystemTest, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(ActivatedServerTest, IsNeitherReplacedNorStopped) {
  // Every start of kestravon-jobd by the layer leaves a line here.
  const std::string starts = m_folder + "/starts";
  const std::string program = m_folder + "/jobd-starter";
  std::ofstream(program) << "#!/bin/sh\necho \"$$\" >> '" << starts << "'\nexec '" << KV_JOBD_BINARY << "' \"$@\"\n";
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  ::setenv("KESTRAVON_JOBD", program.c_str(), 1);

  const pid_t activated = ActivateOnFirstUse(GetParam().startDelay);
  ASSERT_NE(activated, 0);
  if (GetParam().usedBefore) {
    ASSERT_TRUE(WaitFor([&] { return Answers(m_socket); }));
  }
  EXPECT_EQ(KvsInitialize(), 0u);
  EXPECT_FALSE(std::filesystem::exists(starts)) << "the layer started a job server of its own";
  EXPECT_TRUE(Answers(m_socket));

  KvsShutdown();
  EXPECT_TRUE(Running(activated));
  EXPECT_TRUE(Answers(m_socket));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActivatedServerTest,
    ::testing::Values(ActivationCase{"AlreadyServing", true, std::chrono::milliseconds(0)},
                      // Slower than one handshake's time limit: the socket
                      // accepts, but the greeting comes only later.
                      ActivationCase{"StartedOnFirstUse", false, std::chrono::milliseconds(1500)}),
    [](const ::testing::TestParamInfo<ActivationCase>& test) { return std::string(test.param.name); });

TEST_F(PrintingSystemTest, FailsWhenTheDaemonCannotBeStarted) {
  ::setenv("KESTRAVON_JOBD", (m_folder + "/no-such-program").c_str(), 1);
  EXPECT_NE(KvsInitialize(), 0u);
  EXPECT_FALSE(Answers(m_socket));
}

struct StartRuleCase {
  const char* name;
  const char* delayKey;
  const char* failsKey;
  int delayMs;
  bool fails;
};

class StartRuleTest : public PrintingSystemTest, public ::testing::WithParamInterface<StartRuleCase> {
 protected:
  // Runs the layer's start and reports its status; the stop follows in TearDown.
  static KSTATUS Start(const StartRuleCase& rule) {
    return std::string_view(rule.delayKey).starts_with("Printing") ? KvsInitialize() : MFDInitialize();
  }
};

TEST_P(StartRuleTest, DelaysOnTheScaledClockAndFailsWhenTold) {
  const StartRuleCase& rule = GetParam();
  // The device layer needs a server to attach to.
  ASSERT_NE(StartDaemon(), 0);
  ASSERT_EQ(WrtProfileString("Kestravon Network Services", "Server Installed", "1"), 0u);
  ASSERT_EQ(WrtProfileString("Kestravon Drivers", rule.delayKey, std::to_string(rule.delayMs).c_str()), 0u);
  ASSERT_EQ(WrtProfileString("Kestravon Drivers", rule.failsKey, rule.fails ? "1" : "0"), 0u);
  // 60 s of configured delay pass in 60 ms.
  const corsyn::ScopedTimeScale faster(0.001);

  const auto started = corsyn::Clock::now();
  const KSTATUS status = Start(rule);
  // The delay is really waited for (a lower bound, not a speed limit).
  EXPECT_GE(corsyn::Clock::now() - started, corsyn::ScaledDuration(static_cast<std::uint32_t>(rule.delayMs)));
  EXPECT_EQ(status == 0, !rule.fails);
  MFDShutDown();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StartRuleTest,
    ::testing::Values(StartRuleCase{"PrintingSlow", "Printing Start Delay", "Printing Start Fails", 60000, false},
                      StartRuleCase{"PrintingFails", "Printing Start Delay", "Printing Start Fails", 0, true},
                      StartRuleCase{"PrintingSlowAndFails", "Printing Start Delay", "Printing Start Fails", 60000, true},
                      StartRuleCase{"DeviceSlow", "Device Start Delay", "Device Start Fails", 60000, false},
                      StartRuleCase{"DeviceFails", "Device Start Delay", "Device Start Fails", 0, true}),
    [](const ::testing::TestParamInfo<StartRuleCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kv_test
