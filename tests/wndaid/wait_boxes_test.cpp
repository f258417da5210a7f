// Wait boxes: the button's message, the plain box on screen at once, changing
// and ending a box, handles.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <optional>

#include "framework/testing.h"
#include "private_desktop.h"
#include "services/wndaid.h"
#include "wndaid/testing.h"

namespace {

using wndaid_test::kProbeMessage;
using wndaid_test::ProbeWindow;
using wndaidtest::OpenWaitBoxes;
using wndaidtest::WaitBoxInfo;

// Drives wait boxes through the calls that begin, change and end them, and reads their state back
// from OpenWaitBoxes. A button press posts kProbeMessage to the fixture's own window, where it is
// recorded only once messages are run, so tests that expect it use RunUntil. Boxes still open at
// the end of a test are closed by the fixture, because several tests count on the list of open
// boxes being empty.
constexpr const char* kWaitingText = "Shutdown in process...\nWaiting for applications to disconnect...\n Please wait.";
constexpr const char* kShutdownText = "Shutdown in process...\nPlease wait.";

// Returns a copy of the box's state, so it must be asked for again after a change. No value means
// that no open box has this handle.
std::optional<WaitBoxInfo> BoxInfo(WAITHANDLE handle) {
  for (const WaitBoxInfo& info : OpenWaitBoxes()) {
    if (info.handle == handle) return info;
  }
  return std::nullopt;
}

class WaitBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { fwtest::SetScreenOverride(CSize(1024, 768), CRect(0, 0, 1024, 740)); }
  void TearDown() override {
    for (const WaitBoxInfo& info : OpenWaitBoxes()) {
      // The ending call must fit the kind of box, because the other one is refused and would leave
      // the box open for the next test.
      info.hasButton ? UIEndWaitWithButtonMessage(info.handle) : UIEndWaitMessage(info.handle);
    }
    fwtest::Reset();
  }

  WAITHANDLE BeginWithButton() {
    return UIBeginWaitWithButtonMessage(kWaitingText, "Shutdown immediately", "Kestravon Server", m_window->m_hWnd,
                                        kProbeMessage);
  }

  // As a member, the window exists before SetUp runs and outlives TearDown, so boxes are ended
  // while the window they post to is still there.
  ProbeWindow m_window{wndaid_test::UniqueTitle("wait box owner"), WS_POPUP, CRect(0, 0, 100, 40)};
};

TEST_F(WaitBoxTest, ButtonPostsTheMessageToTheWindow) {
  const WAITHANDLE box = BeginWithButton();
  ASSERT_NE(box, 0u);
  const std::optional<WaitBoxInfo> info = BoxInfo(box);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->text, kWaitingText);
  EXPECT_EQ(info->buttonText, "Shutdown immediately");
  EXPECT_EQ(info->caption, "Kestravon Server");
  EXPECT_TRUE(info->buttonEnabled);
  EXPECT_TRUE(info->visible);
  EXPECT_TRUE(info->onTop);

  ASSERT_TRUE(wndaidtest::PressWaitBoxButton(box));
  ASSERT_TRUE(fwtest::RunUntil([&] { return !m_window->received.empty(); }, 5000));
  // RunUntil stops at the first message; the size check then rules out a second one already
  // delivered by the same press.
  ASSERT_EQ(m_window->received.size(), 1u);
  EXPECT_EQ(m_window->received[0].first, 0u);
  EXPECT_EQ(m_window->received[0].second, 0);
}

TEST_F(WaitBoxTest, DisableReplaceTextAndEnd) {
  const WAITHANDLE box = BeginWithButton();
  ASSERT_NE(box, 0u);

  EXPECT_EQ(UIEnableButtonInWaitMessage(box, FALSE), UI_STATUS_OK);
  EXPECT_EQ(UISetWaitWithButtonMessage(box, kShutdownText), UI_STATUS_OK);
  std::optional<WaitBoxInfo> info = BoxInfo(box);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->buttonEnabled);
  EXPECT_EQ(info->text, kShutdownText);
  EXPECT_FALSE(wndaidtest::PressWaitBoxButton(box)) << "a disabled button posts nothing";

  EXPECT_EQ(UIEnableButtonInWaitMessage(box, TRUE), UI_STATUS_OK);
  EXPECT_TRUE(BoxInfo(box)->buttonEnabled);

  EXPECT_EQ(UIEndWaitWithButtonMessage(box), UI_STATUS_OK);
  EXPECT_FALSE(BoxInfo(box));
  // The first end makes the handle invalid, so repeating the call must fail.
  EXPECT_NE(UIEndWaitWithButtonMessage(box), UI_STATUS_OK) << "ended twice";
  EXPECT_TRUE(m_window->received.empty());
}

TEST_F(WaitBoxTest, PlainBoxIsCentredOnTheWorkArea) {
  const WAITHANDLE box = UIBeginWaitMessage(kShutdownText);
  ASSERT_NE(box, 0u);
  const std::optional<WaitBoxInfo> info = BoxInfo(box);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->text, kShutdownText);
  EXPECT_FALSE(info->hasButton);
  EXPECT_TRUE(info->visible);
  EXPECT_TRUE(info->onTop);
  // The work area's centre is 1024/2=512 across and 740/2=370 down; the whole screen would give
  // 384 down. One pixel is allowed for rounding with odd box sizes.
  EXPECT_NEAR((info->frame.left + info->frame.right) / 2.0, 512, 1);
  EXPECT_NEAR((info->frame.top + info->frame.bottom) / 2.0, 370, 1);

  EXPECT_EQ(UIEndWaitMessage(box), UI_STATUS_OK);
  EXPECT_TRUE(OpenWaitBoxes().empty());
}

bool AllShownExposed() {
  const QWindowList windows = QGuiApplication::topLevelWindows();
  // Hidden windows pass, so only a shown window that is not yet exposed on the screen fails the
  // check.
  return std::all_of(windows.begin(), windows.end(), [](const QWindow* w) { return !w->isVisible() || w->isExposed(); });
}

TEST_F(WaitBoxTest, APlainBoxIsOnScreenWhenOpenedAndNoPostedMessageRanMeanwhile) {
  // The message is queued before the box opens. Getting the box on screen must not deliver it, or
  // the owner's code would run in the middle of the opening call; it has to arrive later, when
  // messages are run.
  ASSERT_TRUE(m_window->PostMessage(kProbeMessage, 1, 0));
  const WAITHANDLE box = UIBeginWaitMessage(kShutdownText);
  ASSERT_NE(box, 0u);
  EXPECT_TRUE(AllShownExposed());
  EXPECT_TRUE(m_window->received.empty());
  EXPECT_TRUE(fwtest::RunUntil([&] { return m_window->received.size() == 1; }, 5000)) << "the post waits, not lost";
}

TEST_F(WaitBoxTest, HandlesAreDistinctAndNeverReused) {
  const WAITHANDLE first = UIBeginWaitMessage("one");
  const WAITHANDLE second = BeginWithButton();
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  // Ending the first box before the third opens gives a reused number the chance to show up.
  ASSERT_EQ(UIEndWaitMessage(first), UI_STATUS_OK);
  const WAITHANDLE third = UIBeginWaitMessage("three");
  EXPECT_NE(third, 0u);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
}

TEST_F(WaitBoxTest, NullTextsOpenNoBox) {
  EXPECT_EQ(UIBeginWaitMessage(nullptr), 0u);
  // The three calls leave out the text, the button text and the caption in turn, so a missing
  // check on one of them is noticed.
  EXPECT_EQ(UIBeginWaitWithButtonMessage(nullptr, "b", "c", m_window->m_hWnd, kProbeMessage), 0u);
  EXPECT_EQ(UIBeginWaitWithButtonMessage("t", nullptr, "c", m_window->m_hWnd, kProbeMessage), 0u);
  EXPECT_EQ(UIBeginWaitWithButtonMessage("t", "b", nullptr, m_window->m_hWnd, kProbeMessage), 0u);
  EXPECT_TRUE(OpenWaitBoxes().empty());
}

struct BoxCall {
  const char* name;
  std::function<KSTATUS(WAITHANDLE)> call;
  bool forButtonBox;  // the call is meant for a box with a button
};

// Wrapping the calls in one signature lets two tests share the table: one tries bad handles, the
// other passes a valid handle of the wrong kind.
const BoxCall kBoxCalls[] = {
    {"enable", [](WAITHANDLE h) { return UIEnableButtonInWaitMessage(h, TRUE); }, true},
    {"disable", [](WAITHANDLE h) { return UIEnableButtonInWaitMessage(h, FALSE); }, true},
    {"set text", [](WAITHANDLE h) { return UISetWaitWithButtonMessage(h, "x"); }, true},
    {"end with button", [](WAITHANDLE h) { return UIEndWaitWithButtonMessage(h); }, true},
    {"end plain", [](WAITHANDLE h) { return UIEndWaitMessage(h); }, false},
};

TEST_F(WaitBoxTest, BadHandlesGiveAFailureStatus) {
  const WAITHANDLE ended = UIBeginWaitMessage("gone");
  ASSERT_EQ(UIEndWaitMessage(ended), UI_STATUS_OK);
  for (const BoxCall& c : kBoxCalls) {
    // The handles are zero, an arbitrary number, and one that was valid until its box ended.
    for (const WAITHANDLE handle : {WAITHANDLE{0}, WAITHANDLE{0xDEADBEEF}, ended}) {
      EXPECT_FALSE(KSTATUS_OK(c.call(handle))) << c.name << " on " << handle;
    }
  }
}

TEST_F(WaitBoxTest, CallsForTheOtherKindOfBoxChangeNothing) {
  const WAITHANDLE plain = UIBeginWaitMessage("plain");
  const WAITHANDLE withButton = BeginWithButton();
  for (const BoxCall& c : kBoxCalls) {
    // Calls for button boxes get the plain box, and "end plain" gets the button box.
    const WAITHANDLE wrong = c.forButtonBox ? plain : withButton;
    EXPECT_EQ(c.call(wrong), UI_STATUS_BAD_HANDLE) << c.name;
  }
  // Both boxes must still be open. A wrongly accepted "set text" would have left "x" in the plain
  // one.
  ASSERT_TRUE(BoxInfo(plain));
  EXPECT_EQ(BoxInfo(plain)->text, "plain");
  ASSERT_TRUE(BoxInfo(withButton));
  EXPECT_TRUE(BoxInfo(withButton)->buttonEnabled);
}

}  // namespace
