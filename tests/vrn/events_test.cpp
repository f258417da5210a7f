// Event registrations delivered as window messages from inside
// VrnPollEvents on the calling thread, and what a handler may do meanwhile.
#include <functional>
#include <thread>

#include "event_window.h"
#include "framework/testing.h"
#include "vrn_fixture.h"

namespace vrn_test {
namespace {

using EventsTest = WindowFixture;

TEST_F(EventsTest, EventsArriveAsWindowMessagesOnTheCallingThread) {
  const VRNID device = AttachDevice();
  LoginAsStatusServer();
  // Creates the failed-jobs object that the lookup of well-known 21 below depends on.
  ASSERT_NE(VuInitializeDB(), 0u);
  VRNID inbox = 0;
  ASSERT_NE(VuGetUserFolderByType(m_user, 2, &inbox), 0u);
  VRNID failedJobs = 0;
  ASSERT_EQ(VrnGetWellKnownId(21, &failedJobs), 0u);
  // The four registrations differ in object and message, so each received message tells which
  // registration it came from. The failed-jobs one also passes other numbers, 2 and 3, than the
  // rest.
  Register(0x2000000, 1, 0, WM_SERVER_EVENT);
  Register(device, 1, 0, WM_DEVICE_EVENT);
  Register(inbox, 1, 0, WM_INBOX_EVENT);
  Register(failedJobs, 2, 3, WM_FAILED_JOBS_EVENT);
  VRNID refused = 0;
  // An object the server does not know gives 14, and no registration results from it.
  EXPECT_EQ(VrnRegisterEventMsg(0x7777, 1, 0, &refused, m_windowHandle, WM_DEVICE_EVENT), 14u);

  // Nothing has changed yet, but the server registration delivers one event straight away. It is
  // taken here so that it does not mix with the later ones; the other three registrations deliver
  // nothing at first.
  ASSERT_EQ(VrnPollEvents(), 0u);
  EXPECT_EQ(m_received.messages, std::vector<UINT>{WM_SERVER_EVENT}) << "the server registration's first event";
  m_received.messages.clear();

  const auto application = Client(jobd::ClientKind::kApplication);
  const auto tool = Client();
  ASSERT_EQ(VrnPollEvents(), 0u);
  // Two clients connected since the last poll, but they make one message, not two.
  EXPECT_EQ(m_received.messages, std::vector<UINT>{WM_SERVER_EVENT}) << "sessions came";
  m_received.messages.clear();
  m_received.objects.clear();

  // Four changes on three objects: the device, the InBox, the failed jobs and the device again.
  // The second device write adds no fourth message and does not move the device behind the others.
  WriteDeviceItem(*tool, device, 1);
  VRNID fax = 0;
  ASSERT_EQ(application->CreateObject(jobd::ObjectKind::kFax, inbox, 0, "fax", &fax), 0u);
  VRNID failed = 0;
  ASSERT_EQ(tool->CreateObject(jobd::ObjectKind::kFailedJob, failedJobs, 0, "job", &failed), 0u);
  WriteDeviceItem(*tool, device, 2);  // coalesces with the first change
  ASSERT_EQ(VrnPollEvents(), 0u);
  EXPECT_EQ(m_received.messages, (std::vector<UINT>{WM_DEVICE_EVENT, WM_INBOX_EVENT, WM_FAILED_JOBS_EVENT}));
  // The message's WPARAM carries the object registered for, so one handler can serve several
  // objects.
  EXPECT_EQ(m_received.objects, (std::vector<WPARAM>{device, inbox, failedJobs}));
  for (const std::thread::id thread : m_received.threads) {
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  m_received.messages.clear();
  // Delivered events are used up: a poll with no change in between brings nothing.
  ASSERT_EQ(VrnPollEvents(), 0u);
  EXPECT_TRUE(m_received.messages.empty());
}

// A handler may call the library while a poll delivers: the deliveries
// still due are checked against what the handler did.
struct Reentry {
  const char* description;
  // Receives the registration whose event is still due and the window that is to get it, the two
  // things an action can take away in the middle of a delivery.
  std::function<void(VRNID second, CWnd* window)> action;
  bool secondDelivered;
};

class ReentryTest : public EventsTest, public ::testing::WithParamInterface<Reentry> {};

TEST_P(ReentryTest, HandlerMayCallTheLibraryDuringDelivery) {
  const Reentry& reentry = GetParam();
  const VRNID device = AttachDevice();
  LoginAsStatusServer();
  VRNID inbox = 0;
  ASSERT_NE(VuGetUserFolderByType(m_user, 2, &inbox), 0u);
  Register(device, 1, 0, WM_DEVICE_EVENT);
  // Registered after the device, and its change also comes second. Its event is therefore still
  // waiting when the handler for the device message runs.
  const VRNID second = Register(inbox, 1, 0, WM_INBOX_EVENT);
  const auto application = Client(jobd::ClientKind::kApplication);
  WriteDeviceItem(*application, device, 1);
  VRNID fax = 0;
  ASSERT_EQ(application->CreateObject(jobd::ObjectKind::kFax, inbox, 0, "fax", &fax), 0u);

  CWnd* window = m_window;
  // Acts on the device message only. In the nested-poll case the InBox message arrives while the
  // action is still running, and it must not start the action again.
  m_received.onEvent = [&](UINT message) {
    if (message == WM_DEVICE_EVENT) {
      reentry.action(second, window);
    }
  };
  // The status is not checked, because some actions log out or shut the library down while this
  // very call is running.
  VrnPollEvents();
  const std::vector<UINT> expected = reentry.secondDelivered ? std::vector<UINT>{WM_DEVICE_EVENT, WM_INBOX_EVENT}
                                                             : std::vector<UINT>{WM_DEVICE_EVENT};
  EXPECT_EQ(m_received.messages, expected);
}

// With a nested poll the InBox event must arrive exactly once, not from both polls. The other
// actions remove the registration, the session, the library or the window, and the waiting event
// must then be dropped.
const Reentry kReentries[] = {
    {"other calls and a nested poll",
     [](VRNID, CWnd*) {
       VRNID device = 0;
       EXPECT_EQ(VrnGetDeviceID(&device), 0u);
       EXPECT_EQ(VrnPollEvents(), 0u);
     },
     true},
    {"unregistering the next registration", [](VRNID second, CWnd*) { EXPECT_EQ(VrnUnregisterEvent(second), 0u); },
     false},
    {"logging out", [](VRNID, CWnd*) { EXPECT_EQ(VrnLogoutDDS(1), 0u); }, false},
    {"shutting the library down", [](VRNID, CWnd*) { EXPECT_EQ(VrnShutdown(), 0u); }, false},
    {"destroying the window", [](VRNID, CWnd* window) { window->DestroyWindow(); }, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReentryTest, ::testing::ValuesIn(kReentries),
                         [](const auto& testCase) { return CaseName(testCase.param.description); });

TEST_F(EventsTest, UnregisteredHandlesAreRefused) {
  LoginAsStatusServer();
  const VRNID registration = Register(0x2000000, 1, 0, WM_SERVER_EVENT);
  EXPECT_EQ(VrnUnregisterEvent(registration), 0u);
  // A handle is good for one call; the second gets 20, although the registration did exist.
  EXPECT_EQ(VrnUnregisterEvent(registration), 20u);
  ASSERT_EQ(VrnPollEvents(), 0u);
  // A server registration normally delivers a first event at the next poll. Unregistering before
  // that poll drops it as well.
  EXPECT_TRUE(m_received.messages.empty());
}

}  // namespace
}  // namespace vrn_test
