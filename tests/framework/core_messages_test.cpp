// Message routing, default handling, timers, posted and sent messages, the
// modal message box loop, and showing windows while handlers are held.
#include <QGuiApplication>
#include <QWindow>
#include <atomic>
#include <thread>

#include "core_test_support.h"
#include "desktop.h"

namespace {

using core_test::CoreTest;
using core_test::kDeadlineMs;
using core_test::RecordingWnd;
using core_test::WindowHolder;

// These tests follow messages from where they start to the handler that answers them. Small window
// classes record what reached them: RecordingWnd notes messages in WindowProc before routing, and
// the handlers in the message maps add their own traces, so a test can tell arrival from handling.
// Sent messages are checked straight after the call, whereas timers and posts need the event loop,
// which fwtest::RunUntil, a message box or ShowPendingWindowsNow turns. Windows are made on the
// heap and delete themselves when destroyed, so a test either leaves that to a WindowHolder or
// destroys the window itself and from then on uses just the saved handle.
constexpr UINT WM_PING = WM_USER + 1;
constexpr UINT WM_SHARED = WM_USER + 2;
constexpr UINT WM_DEFAULT_INSIDE = WM_USER + 3;
constexpr UINT ID_BASE_ONLY = 100;
constexpr UINT ID_OVERRIDDEN = 101;
constexpr UINT ID_UPDATE_ONLY = 102;
constexpr UINT ID_FROM_ONCOMMAND = 103;
// Stands in neither message map, so a lookup has to run through the whole chain and fail.
constexpr UINT ID_NOWHERE = 199;

// A base table and a derived table chained to it.
class BaseWnd : public RecordingWnd {
  DECLARE_MESSAGE_MAP()
 public:
  // Names of the handlers in the order they ran.
  std::vector<std::string> calls;
  void OnBaseOnly() { calls.push_back("base-only"); }
  // If this name turns up for a DerivedWnd, the base entry has wrongly won over the derived one.
  void OnOverriddenInBase() { calls.push_back("overridden-base"); }
  void OnUpdateBaseOnly(CCmdUI* ui) {
    calls.push_back("update-base-only");
    ui->Enable(FALSE);
  }
  // Answers a fixed 1, so the result of WM_SHARED tells which class handled it.
  LRESULT OnShared(WPARAM, LPARAM) { return 1; }
};

// The map is built on the first call and names the CFrameWnd map as its parent, where a search
// goes on when no entry here fits. ID_BASE_ONLY has two entries, one for the command and one for
// the enabling query, and the kind of request decides between them.
const MessageMap& BaseWnd::ClassMessageMap() {
  using M = MessageMapOf<BaseWnd>;
  static const MessageMap map(&CFrameWnd::ClassMessageMap(),
                              {M::OnCommand(ID_BASE_ONLY, &BaseWnd::OnBaseOnly),
                               M::OnCommand(ID_OVERRIDDEN, &BaseWnd::OnOverriddenInBase),
                               M::OnUpdateCommand(ID_BASE_ONLY, &BaseWnd::OnUpdateBaseOnly),
                               M::OnMessage(WM_SHARED, &BaseWnd::OnShared)});
  return map;
}

// Overrides some entries of BaseWnd, adds others and leaves ID_BASE_ONLY to the parent table, so
// one object shows each way a lookup can end.
class DerivedWnd : public BaseWnd {
  DECLARE_MESSAGE_MAP()
 public:
  void OnOverridden() { calls.push_back("overridden-derived"); }
  void OnUpdateOnly(CCmdUI* ui) {
    calls.push_back("update-only");
    ui->SetCheck(1);
  }
  LRESULT OnShared(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) * 2; }
  LRESULT OnPing(WPARAM wParam, LPARAM) {
    pings.push_back(wParam);
    // Kept so that a test can check on which thread a post from elsewhere was handled.
    pingThread = std::this_thread::get_id();
    return 0;
  }
  // With closeRunsDefault unset the message ends here and the window lives on. Default() destroys
  // the window and with it this object, so the call is recorded first and no member may be touched
  // afterwards.
  void OnClose() {
    calls.push_back("close");
    if (closeRunsDefault) Default();
  }
  BOOL OnQueryOpen() { return static_cast<BOOL>(Default()); }
  LRESULT OnDefaultInside(WPARAM, LPARAM) {
    // A message sent from inside a handler does not change what Default()
    // of the outer message does.
    SendMessage(WM_QUERYOPEN);
    return Default();
  }
  // Sees WM_COMMAND before the tables do. The id is in the low word of wParam, and returning TRUE
  // ends the handling. Other ids must be passed to the base, or the table entries would no longer
  // be reached by WM_COMMAND.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == ID_FROM_ONCOMMAND) {
      calls.push_back("oncommand");
      return TRUE;
    }
    return BaseWnd::OnCommand(wParam, lParam);
  }
  bool closeRunsDefault = false;
  std::vector<WPARAM> pings;
  std::thread::id pingThread;
};

// Chained to the BaseWnd map, not directly to that of CFrameWnd. ID_OVERRIDDEN is therefore found
// here first, while ID_BASE_ONLY is found one step further up.
const MessageMap& DerivedWnd::ClassMessageMap() {
  using M = MessageMapOf<DerivedWnd>;
  static const MessageMap map(&BaseWnd::ClassMessageMap(),
                              {M::OnCommand(ID_OVERRIDDEN, &DerivedWnd::OnOverridden),
                               M::OnUpdateCommand(ID_UPDATE_ONLY, &DerivedWnd::OnUpdateOnly),
                               M::OnMessage(WM_SHARED, &DerivedWnd::OnShared),
                               M::OnMessage(WM_PING, &DerivedWnd::OnPing), M::OnClose(&DerivedWnd::OnClose),
                               M::OnQueryOpen(&DerivedWnd::OnQueryOpen),
                               M::OnMessage(WM_DEFAULT_INSIDE, &DerivedWnd::OnDefaultInside)});
  return map;
}

// The caller gets a live window that deletes itself on destruction, so it must not be deleted or
// put on the stack. A failed creation is reported, but the pointer is still returned.
DerivedWnd* MakeDerived() {
  auto* window = new DerivedWnd;
  EXPECT_TRUE(window->Create(nullptr, "", WS_POPUP, CRect(0, 0, 100, 40)));
  return window;
}

class RoutingTest : public CoreTest {};

struct CommandCase {
  UINT id;
  // Chooses between an enabling query, sent with a CCmdUI, and the plain command, sent with a null
  // pointer.
  bool update;
  BOOL handled;
  const char* call;  // nullptr: no handler runs
};

constexpr CommandCase kCommandCases[] = {
    {ID_BASE_ONLY, false, TRUE, "base-only"},          // found in the base table
    {ID_OVERRIDDEN, false, TRUE, "overridden-derived"},  // the derived entry wins
    {ID_BASE_ONLY, true, TRUE, "update-base-only"},    // enabling query, not the command
    {ID_UPDATE_ONLY, true, TRUE, "update-only"},
    {ID_UPDATE_ONLY, false, FALSE, nullptr},  // an enabling handler is no command handler
    {ID_NOWHERE, false, FALSE, nullptr},
    {ID_NOWHERE, true, FALSE, nullptr},
};

TEST_F(RoutingTest, CommandsAndEnablingQueriesFollowTheChainedTables) {
  DerivedWnd* window = MakeDerived();
  WindowHolder holder(window);
  for (const CommandCase& c : kCommandCases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << (c.update ? " update" : " command"));
    window->calls.clear();
    CCmdUI ui(c.id);
    // The second argument alone separates the two kinds of request. Id 100 with null runs
    // OnBaseOnly, and with a CCmdUI it runs OnUpdateBaseOnly.
    EXPECT_EQ(window->OnCmdMsg(c.id, c.update ? &ui : nullptr), c.handled);
    if (c.call) {
      EXPECT_EQ(window->calls, std::vector<std::string>{c.call});
    } else {
      EXPECT_TRUE(window->calls.empty());
    }
  }
}

TEST_F(RoutingTest, EnablingHandlerResultsReachTheCmdUI) {
  DerivedWnd* window = MakeDerived();
  WindowHolder holder(window);
  CCmdUI disabled(ID_BASE_ONLY);
  window->OnCmdMsg(ID_BASE_ONLY, &disabled);
  EXPECT_FALSE(disabled.m_bEnabled);
  CCmdUI checked(ID_UPDATE_ONLY);
  window->OnCmdMsg(ID_UPDATE_ONLY, &checked);
  EXPECT_EQ(checked.m_nCheck, 1);
}

TEST_F(RoutingTest, WmCommandGoesThroughOnCommandBeforeTheTable) {
  DerivedWnd* window = MakeDerived();
  WindowHolder holder(window);
  window->SendMessage(WM_COMMAND, ID_FROM_ONCOMMAND, 0);
  window->SendMessage(WM_COMMAND, ID_OVERRIDDEN, 0);
  // The first id has no table entry and ends in the OnCommand override. The second falls through
  // that override to the derived table.
  EXPECT_EQ(window->calls, (std::vector<std::string>{"oncommand", "overridden-derived"}));
}

TEST_F(RoutingTest, SendMessageReturnsTheNearestHandlersResult) {
  DerivedWnd* window = MakeDerived();
  WindowHolder holder(window);
  // The derived handler doubles 21 to 42. The base handler would have given 1.
  EXPECT_EQ(window->SendMessage(WM_SHARED, 21, 0), 42);
}

TEST_F(RoutingTest, DefaultRunsTheDefaultHandlingOfTheMessageBeingHandled) {
  DerivedWnd* window = MakeDerived();
  // The handle is kept because the object is gone after the second WM_CLOSE. No holder is needed,
  // as the test destroys the window itself.
  const HWND hwnd = window->GetSafeHwnd();
  EXPECT_EQ(window->SendMessage(WM_QUERYOPEN), TRUE);
  // WM_DEFAULT_INSIDE has no default handling: 0, although the handler sent
  // WM_QUERYOPEN (default TRUE) in between.
  EXPECT_EQ(window->SendMessage(WM_DEFAULT_INSIDE), 0);

  window->SendMessage(WM_CLOSE);  // the handler keeps the window
  ASSERT_TRUE(IsWindow(hwnd));
  window->closeRunsDefault = true;
  window->SendMessage(WM_CLOSE);  // default of WM_CLOSE: destroy (and delete the frame)
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);
}

TEST_F(RoutingTest, HandlesAreSmallLocalNumbersNeverReused) {
  std::vector<HWND> seen;
  for (int i = 0; i < 3; ++i) {
    auto* window = new CFrameWnd;
    ASSERT_TRUE(window->Create(nullptr, "", WS_POPUP, CRect(0, 0, 10, 10)));
    const HWND hwnd = window->GetSafeHwnd();
    EXPECT_NE(hwnd, 0u);
    EXPECT_EQ(hwnd & 0x80000000u, 0u);
    EXPECT_EQ(CWnd::FromHandle(hwnd), window);
    // The list keeps handles of windows already destroyed, so the third window is compared with
    // two dead ones.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), hwnd), 0);
    seen.push_back(hwnd);
    window->DestroyWindow();
    EXPECT_FALSE(IsWindow(hwnd));
  }
}

// ---- Timers ----

class TimerWnd : public RecordingWnd {
  DECLARE_MESSAGE_MAP()
 public:
  // A missing key starts at 0 in the map, so ids need no preparation and a timer that has not
  // fired reads as 0.
  void OnTimer(UINT_PTR id) { ++ticks[id]; }
  std::map<UINT_PTR, int> ticks;
};

const MessageMap& TimerWnd::ClassMessageMap() {
  static const MessageMap map(&CFrameWnd::ClassMessageMap(), {MessageMapOf<TimerWnd>::OnTimer(&TimerWnd::OnTimer)});
  return map;
}

TimerWnd* MakeTimerWnd() {
  auto* window = new TimerWnd;
  EXPECT_TRUE(window->Create(nullptr, "", WS_POPUP, CRect(0, 0, 10, 10)));
  return window;
}

class TimerTest : public CoreTest {};

TEST_F(TimerTest, EachIdTicksAsWmTimerWithItsId) {
  TimerWnd* window = MakeTimerWnd();
  WindowHolder holder(window);
  EXPECT_EQ(window->SetTimer(1, 5), 1u);
  EXPECT_EQ(window->SetTimer(2, 5), 2u);
  // RunUntil turns the event loop until the condition holds. The deadline is an upper bound, not a
  // fixed wait.
  EXPECT_TRUE(fwtest::RunUntil([&] { return window->ticks[1] >= 3 && window->ticks[2] >= 3; }, kDeadlineMs));
}

TEST_F(TimerTest, SettingARunningIdReplacesItAndKillStopsIt) {
  TimerWnd* window = MakeTimerWnd();
  WindowHolder holder(window);
  window->SetTimer(1, 5);
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->ticks[1] >= 1; }, kDeadlineMs));
  // Ten minutes is far beyond the five-second deadline, so a further tick of id 1 could come just
  // from the old 5 ms timer.
  window->SetTimer(1, 600000);  // replaced by a slow one
  window->SetTimer(2, 5);
  const int ticksOfOne = window->ticks[1];
  // Timer 2 serves as the clock: by its fifth tick an old 5 ms timer for id 1 would have had time
  // to fire as well.
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->ticks[2] >= 5; }, kDeadlineMs));
  EXPECT_EQ(window->ticks[1], ticksOfOne);

  EXPECT_TRUE(window->KillTimer(2));
  // The first call removed the timer, so the second finds none. Id 77 was not set at all.
  EXPECT_FALSE(window->KillTimer(2));
  EXPECT_FALSE(window->KillTimer(77));
  // A fresh timer measures the time again, this time to show that the killed id 2 stays silent.
  window->SetTimer(3, 5);
  const int ticksOfTwo = window->ticks[2];
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->ticks[3] >= 5; }, kDeadlineMs));
  EXPECT_EQ(window->ticks[2], ticksOfTwo);
}

TEST_F(TimerTest, TimersBelongToTheirWindowAndEndWithIt) {
  TimerWnd* first = MakeTimerWnd();
  TimerWnd* second = MakeTimerWnd();
  // The first window gets no holder because the test destroys it halfway through.
  WindowHolder holder(second);
  // Both windows use id 1 and both calls succeed, so ids count per window.
  EXPECT_EQ(first->SetTimer(1, 5), 1u);
  EXPECT_EQ(second->SetTimer(1, 5), 1u);
  ASSERT_TRUE(fwtest::RunUntil([&] { return first->ticks[1] >= 2 && second->ticks[1] >= 2; }, kDeadlineMs));
  first->DestroyWindow();  // deletes `first`; its timer must not fire into it
  const int before = second->ticks[1];
  EXPECT_TRUE(fwtest::RunUntil([&] { return second->ticks[1] >= before + 5; }, kDeadlineMs));
  CWnd unmade;
  // Without a window there is nothing to tick for, and 0 reports the failure.
  EXPECT_EQ(unmade.SetTimer(1, 5), 0u);
}

// ---- Posted messages ----

class PostTest : public CoreTest {};

TEST_F(PostTest, PostsFromAnotherThreadArriveInOrderOnTheMainThread) {
  DerivedWnd* window = MakeDerived();
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  std::atomic<int> accepted{0};
  std::thread poster([&] {
    // The thread works with the handle alone and stays away from the window object. Adding up the
    // results counts the accepted posts.
    for (WPARAM i = 1; i <= 50; ++i) accepted += ::PostMessage(hwnd, WM_PING, i, 0);
  });
  // Joining first means that all 50 posts are queued and that the checks below race with nothing.
  poster.join();
  EXPECT_EQ(accepted.load(), 50);
  EXPECT_TRUE(window->pings.empty());  // nothing arrives before the loop runs
  ASSERT_TRUE(fwtest::RunUntil([&] { return window->pings.size() == 50; }, kDeadlineMs));
  // The values start at 1 and the index at 0, so element 0 must be 1 and element 49 must be 50.
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(window->pings[i], i + 1);
  EXPECT_EQ(window->pingThread, std::this_thread::get_id());
}

TEST_F(PostTest, APostToAWindowDestroyedMeanwhileIsDropped) {
  DerivedWnd* doomed = MakeDerived();
  DerivedWnd* witness = MakeDerived();
  WindowHolder holder(witness);
  // Saved now, since the object no longer exists once the window is destroyed.
  const HWND doomedHwnd = doomed->GetSafeHwnd();
  EXPECT_TRUE(doomed->PostMessage(WM_PING, 1));
  doomed->DestroyWindow();
  // A dead handle is refused at once, unlike the earlier post, which was accepted while the window
  // still lived.
  EXPECT_FALSE(::PostMessage(doomedHwnd, WM_PING, 2, 0));
  EXPECT_FALSE(::PostMessage(0, WM_PING, 3, 0));
  witness->PostMessage(WM_PING, 4);
  // Reaching the witness's message means the earlier post was handled too.
  EXPECT_TRUE(fwtest::RunUntil([&] { return !witness->pings.empty(); }, kDeadlineMs));
}

TEST_F(PostTest, DeliveriesFromOtherProgramsReachTheLocalWindow) {
  DerivedWnd* window = MakeDerived();
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  kfw::desktop::DeliverPostedMessage(hwnd, WM_PING, 9, 0);
  EXPECT_TRUE(window->pings.empty());  // queued like any posted message
  EXPECT_TRUE(fwtest::RunUntil([&] { return window->pings == std::vector<WPARAM>{9}; }, kDeadlineMs));

  kfw::desktop::DeliverShowRequest(hwnd, SW_SHOWNORMAL);
  // Unlike the post above, the show request takes effect before the loop turns again.
  EXPECT_TRUE(window->IsWindowVisible());
  EXPECT_EQ(window->Count(WM_SHOWWINDOW), 1);
  kfw::desktop::DeliverShowRequest(hwnd + 1000, SW_SHOWNORMAL);  // no such window: nothing happens
}

// ---- Message boxes ----

class MessageBoxTest : public CoreTest {};

TEST_F(MessageBoxTest, TheModalLoopKeepsTimersAndPostsGoingUntilTheResponderAnswers) {
  TimerWnd* window = MakeTimerWnd();
  WindowHolder holder(window);
  const HWND hwnd = window->GetSafeHwnd();
  int asked = 0;
  // An empty optional leaves the box open. The answer comes after three timer ticks and the posted
  // message, so a modal loop that held either of them back would not end.
  fwtest::SetMessageBoxResponder([&](const fwtest::MessageBoxInfo&) -> std::optional<int> {
    ++asked;
    if (window->ticks[1] >= 3 && window->Count(WM_PING) == 1) return IDYES;
    return std::nullopt;
  });
  window->SetTimer(1, 5);
  // The thread is joined before the box opens, so the post is already waiting in the queue.
  std::thread([hwnd] { ::PostMessage(hwnd, WM_PING, 0, 0); }).join();

  EXPECT_EQ(window->MessageBox("Really close?", "Kestravon Server", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_GE(window->ticks[1], 3);
  EXPECT_EQ(window->Count(WM_PING), 1);
  EXPECT_GT(asked, 1);  // it was asked again from inside the loop
  const auto log = fwtest::MessageBoxLog();
  // Repeated questions to the responder still belong to one box and give one log entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].owner, hwnd);
  EXPECT_EQ(log[0].text, "Really close?");
  EXPECT_EQ(log[0].caption, "Kestravon Server");
  EXPECT_EQ(log[0].type, MB_YESNO | MB_ICONQUESTION);
}

// ---- Showing windows at once ----

class ShowNowTest : public CoreTest {};

// Hidden windows are passed over, and with no visible window at all the answer is true.
bool AllShownExposed() {
  const QWindowList windows = QGuiApplication::topLevelWindows();
  return std::all_of(windows.begin(), windows.end(), [](const QWindow* w) { return !w->isVisible() || w->isExposed(); });
}

// Reads the recorded messages because TimerWnd has no handler for WM_PING. The order of arrival is
// kept.
std::vector<WPARAM> Pings(const RecordingWnd& window) {
  std::vector<WPARAM> pings;
  for (const core_test::Heard& h : window.heard) {
    if (h.msg == WM_PING) pings.push_back(h.wParam);
  }
  return pings;
}

TEST_F(ShowNowTest, TheWindowReachesTheScreenWhileTimersAndPostsWait) {
  auto* window = new TimerWnd;
  ASSERT_TRUE(window->Create(nullptr, "", WS_POPUP, CRect(0, 0, 60, 30)));
  WindowHolder holder(window);
  window->ShowWindow(SW_SHOW);
  // This must fail first, or the check after ShowPendingWindowsNow would prove nothing.
  ASSERT_FALSE(AllShownExposed());  // the platform exposes it from its loop
  window->SetTimer(1, 0);  // due at every turn of the loop
  ASSERT_TRUE(window->PostMessage(WM_PING, 1));

  EXPECT_TRUE(ShowPendingWindowsNow(kDeadlineMs));
  EXPECT_TRUE(AllShownExposed());
  // The call turned the loop far enough to expose the window but delivered neither the due timer
  // nor the post.
  EXPECT_EQ(window->ticks[1], 0);
  EXPECT_TRUE(Pings(*window).empty());

  // Nothing posted before or during the call is lost, and the order holds.
  ASSERT_TRUE(window->PostMessage(WM_PING, 2));
  // Waits for at least two, not exactly two, so that a message delivered twice reaches the
  // comparison below and fails there.
  EXPECT_TRUE(fwtest::RunUntil([&] { return Pings(*window).size() >= 2 && window->ticks[1] > 0; }, kDeadlineMs));
  EXPECT_EQ(Pings(*window), (std::vector<WPARAM>{1, 2}));
}

}  // namespace
