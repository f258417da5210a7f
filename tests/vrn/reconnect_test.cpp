// The server going away while the library is logged in: calls fail without
// holding the caller, and once the server is back the library restores the
// login and the registrations on its own, under the same handles.
#include <signal.h>

#include "client/client.h"
#include "event_window.h"
#include "vrn/statuses.h"
#include "vrn_fixture.h"

namespace vrn_test {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The library's promise: no call holds its caller much longer than a second.
constexpr auto kLongestCall = 1500ms;

struct Outage {
  const char* description;
  std::function<void(VrnFixture&)> leave;
  std::function<void(VrnFixture&)> comeBack;
  // A job server started anew holds no device until a driver attaches it again.
  bool startsAnew;
};

class ReconnectTest : public WindowFixture, public ::testing::WithParamInterface<Outage> {};

TEST_P(ReconnectTest, LoginAndRegistrationsComeBackOnTheirOwn) {
  const Outage& outage = GetParam();
  const VRNID device = AttachDevice();
  LoginAsStatusServer();
  Register(0x2000000, 1, 0, WM_SERVER_EVENT);
  const VRNID deviceEvents = Register(device, 1, 0, WM_DEVICE_EVENT);
  ASSERT_EQ(VrnPollEvents(), 0u);

  outage.leave(*this);
  const std::function<KSTATUS()> calls[] = {
      [] { return VrnPollEvents(); },
      [] { VRNID id = 0; return VrnGetDeviceID(&id); },
      [&] { std::uint32_t value = 0; return VrnGetDeviceData(device, 1045, 0, 3, 4, &value); },
      [&] { return VrnCheckIfDeviceConnected(device); },
      [] { return VrnPollEvents(); },
  };
  for (const auto& call : calls) {
    const auto start = SteadyClock::now();
    EXPECT_NE(call(), 0u);
    EXPECT_LT(SteadyClock::now() - start, kLongestCall);
  }

  outage.comeBack(*this);
  if (outage.startsAnew) AttachDevice();
  m_received.messages.clear();
  ASSERT_TRUE(WaitFor([] {
    VrnPollEvents();
    VRNID id = 0;
    return VrnGetDeviceID(&id) == 0;
  })) << "the library did not come back";
  ASSERT_TRUE(WaitFor([&] {
    VrnPollEvents();
    return m_received.Count(WM_SERVER_EVENT) > 0 && m_received.Count(WM_DEVICE_EVENT) > 0;
  })) << "each restored registration is owed one event";

  m_received.messages.clear();
  WriteDeviceItem(*Client(), device, 9);
  ASSERT_EQ(VrnPollEvents(), 0u);
  EXPECT_EQ(m_received.Count(WM_DEVICE_EVENT), 1);
  EXPECT_EQ(VrnUnregisterEvent(deviceEvents), 0u) << "the handle stays the caller's";
}

const Outage kOutages[] = {
    {"killed and started again", [](VrnFixture& f) { f.KillDaemon(); }, [](VrnFixture& f) { f.StartDaemon(); }, true},
    {"stopped and continued", [](VrnFixture& f) { f.SignalDaemon(SIGSTOP); },
     [](VrnFixture& f) { f.SignalDaemon(SIGCONT); }, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReconnectTest, ::testing::ValuesIn(kOutages),
                         [](const auto& testCase) { return CaseName(testCase.param.description); });

// A server lost and back between two polls, seen only by other calls (a
// job monitor's read): the next poll still says the server was away, and
// the events owed after the restore come with the poll after it. A loss the
// poll itself reported is not reported twice.
TEST_F(WindowFixture, ALossMetBetweenPollsIsReportedByTheNextPoll) {
  AttachDevice();
  LoginAsStatusServer();
  Register(0x2000000, 1, 0, WM_SERVER_EVENT);
  ASSERT_EQ(VrnPollEvents(), 0u);
  const auto restoredByAnotherCall = [] {
    VRNID id = 0;
    return VrnGetDeviceID(&id) == 0;
  };
  for (const bool pollSawIt : {false, true}) {
    SCOPED_TRACE(pollSawIt ? "the poll saw the loss" : "another call saw the loss");
    KillDaemon();
    VRNID id = 0;
    EXPECT_TRUE(VrnServerNotAnswering(pollSawIt ? VrnPollEvents() : VrnGetDeviceID(&id)));
    StartDaemon();
    AttachDevice();
    ASSERT_TRUE(WaitFor(restoredByAnotherCall)) << "the library did not come back";
    m_received.messages.clear();
    if (!pollSawIt) {
      EXPECT_EQ(VrnPollEvents(), jobd::client::kStatusConnectionLost);
      EXPECT_EQ(m_received.Count(WM_SERVER_EVENT), 0);
    }
    EXPECT_EQ(VrnPollEvents(), 0u);
    EXPECT_EQ(m_received.Count(WM_SERVER_EVENT), 1) << "the restored registration is owed one event";
  }
}

// Which statuses say the server cannot be reached, which that it was silent,
// and which say nothing about it.
TEST(ServerAnswerTest, OnlyAnUnreachableOrSilentServerCountsAsNotAnswering) {
  struct Case {
    KSTATUS status;
    BOOL unreachable;
    BOOL silent;
  };
  const Case cases[] = {
      {jobd::client::kStatusNoServer, TRUE, FALSE},     {jobd::client::kStatusConnectionLost, TRUE, FALSE},
      {jobd::client::kStatusNotConnected, TRUE, FALSE}, {jobd::client::kStatusBadReply, TRUE, FALSE},
      {jobd::client::kStatusTimedOut, FALSE, TRUE},     {vrn::kStatusBusy, FALSE, FALSE},
      {0, FALSE, FALSE},                                {jobd::ToWire(jobd::Status::kDeviceAbsent), FALSE, FALSE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VrnServerNotAnswering(c.status), c.unreachable) << std::hex << c.status;
    EXPECT_EQ(VrnServerSilent(c.status), c.silent) << std::hex << c.status;
  }
}

}  // namespace
}  // namespace vrn_test
