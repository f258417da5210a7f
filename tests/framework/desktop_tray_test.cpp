// Notification-area icons as the framework records them (here without a
// tray), the icons they show, and the mouse messages their owner gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop.h"
#include "desktop_test_support.h"
#include "framework/framework.h"
#include "framework/testing.h"

namespace {

// Runs add, modify, delete and click requests against the framework's record of tray icons and
// checks the answers and what the record then holds. Requests are built by one helper and sent
// through NotifyTrayIcon; the tests read the result back through the fwtest calls. An icon is
// identified by owner and id together. The fixture resets the framework and desktop state around
// each test, so icons from one test don't count in the next.
constexpr UINT kCallback = 7003;
constexpr UINT kIconId = 220;
constexpr HWND kOwner = 5;

// An XPM picture of one colour, size x size.
struct Picture {
  // The first row is the XPM header: width, height, colours and characters per pixel, so size 32
  // gives "32 32 1 1". The pointers in lines are taken only once rows is complete, because a
  // growing vector may move its strings and leave earlier pointers dangling.
  explicit Picture(int size) {
    rows.push_back(std::to_string(size) + " " + std::to_string(size) + " 1 1");
    rows.push_back(". c #2040C0");
    rows.insert(rows.end(), size, std::string(size, '.'));
    for (const std::string& r : rows) lines.push_back(r.c_str());
  }
  std::vector<std::string> rows;
  std::vector<const char*> lines;
};

const Picture& Big() {
  static const Picture p(32);
  return p;
}
const Picture& Small() {
  static const Picture p(16);
  return p;
}

// The table and both pictures are static, so the pointers handed over stay valid after this
// returns.
void RegisterIcon() {
  static const IconResource icons[] = {{kIconId, Big().lines.data(), Small().lines.data()}};
  RegisterResources(ResourceTable{{}, {}, {}, {}, icons});
}

// The callback message is filled in whatever the flags say, and hIcon is left to the caller.
TrayIconData Icon(HWND owner, UINT id, UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP, const char* tip = "") {
  TrayIconData d;
  d.hWnd = owner;
  d.uID = id;
  d.uFlags = flags;
  d.uCallbackMessage = kCallback;
  std::strncpy(d.szTip, tip, sizeof d.szTip - 1);
  return d;
}

class DesktopTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }
  void TearDown() override {
    fwtest::Reset();
    kfw::desktop::ResetForTests();
  }
  // Owner windows register themselves on a desktop of this test's own.
  desktop_test::TempDir m_runtime;
  // Must stay declared after m_runtime: its initialiser reads that path, and reverse destruction
  // restores the variable before the folder is removed.
  desktop_test::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path()};
};

TEST_F(DesktopTrayTest, AddModifyDeleteFollowWhatIsThere) {
  struct Step {
    DWORD action;
    HWND owner;
    UINT id;
    BOOL expected;
  };
  const Step steps[] = {
      {NIM_MODIFY, kOwner, 1000, FALSE},  // nothing there yet
      {NIM_DELETE, kOwner, 1000, FALSE},  //
      {NIM_ADD, kOwner, 1000, TRUE},      //
      {NIM_ADD, kOwner, 1000, FALSE},     // already there
      {NIM_ADD, kOwner + 1, 1000, TRUE},  // same id, another owner: another icon
      {NIM_MODIFY, kOwner, 1000, TRUE},   //
      {NIM_DELETE, kOwner, 1000, TRUE},   //
      {NIM_DELETE, kOwner, 1000, FALSE},  // gone
      {NIM_MODIFY, kOwner, 1000, FALSE},  //
  };
  for (const Step& s : steps) {
    TrayIconData d = Icon(s.owner, s.id);
    EXPECT_EQ(NotifyTrayIcon(s.action, &d), s.expected) << "action " << s.action << " owner " << s.owner;
  }
  // Refused requests count too: all nine steps are expected here, though only four of them
  // succeed.
  EXPECT_EQ(fwtest::TrayRequestCount(), static_cast<int>(std::size(steps)));
  auto icons = fwtest::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].owner, kOwner + 1);
}

TEST_F(DesktopTrayTest, ModifyReplacesOnlyWhatItsFlagsName) {
  RegisterIcon();
  HICON picture = LoadIconResource(kIconId);
  TrayIconData add = Icon(kOwner, 1002, NIF_MESSAGE | NIF_ICON | NIF_TIP, "Fax Spooling.");
  add.hIcon = picture;
  ASSERT_TRUE(NotifyTrayIcon(NIM_ADD, &add));
  TrayIconData tipOnly = Icon(kOwner, 1002, NIF_TIP, "Failed Fax in Fax Spooling.");
  // A decoy: without NIF_MESSAGE in the flags this value must be ignored, so the record keeps
  // 7003.
  tipOnly.uCallbackMessage = 1;
  ASSERT_TRUE(NotifyTrayIcon(NIM_MODIFY, &tipOnly));

  auto icons = fwtest::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].callbackMessage, kCallback);
  EXPECT_EQ(icons[0].iconResource, kIconId);
  EXPECT_EQ(icons[0].tip, "Failed Fax in Fax Spooling.");
}

TEST_F(DesktopTrayTest, TipIsCutTo63Characters) {
  TrayIconData d = Icon(kOwner, 1000);
  std::memset(d.szTip, 'x', sizeof d.szTip);  // 64 characters and no end mark
  ASSERT_TRUE(NotifyTrayIcon(NIM_ADD, &d));
  EXPECT_EQ(fwtest::TrayIcons().at(0).tip, std::string(63, 'x'));
}

TEST_F(DesktopTrayTest, IconsAreSharedAndOutliveDestroyIcon) {
  RegisterIcon();
  HICON icon = LoadIconResource(kIconId);
  ASSERT_NE(icon, 0u);
  EXPECT_EQ(LoadIconResource(kIconId), icon);
  EXPECT_EQ(IconResourceId(icon), kIconId);
  EXPECT_TRUE(DestroyIcon(icon));
  // Destroying reports success, yet the shared handle must still resolve to its resource.
  EXPECT_EQ(IconResourceId(icon), kIconId);
  EXPECT_EQ(LoadIconResource(kIconId + 1), 0u);
  EXPECT_EQ(IconResourceId(kIconId), 0u);  // a resource number is not a handle
}

class RecordingWnd : public CFrameWnd {
 public:
  struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == kCallback) messages.push_back({msg, wParam, lParam});
    return CFrameWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<Message> messages;
};

TEST_F(DesktopTrayTest, ClicksArePostedToTheOwnerAsTheCallbackMessage) {
  auto* owner = new RecordingWnd;
  ASSERT_TRUE(owner->Create(nullptr, "Tray Owner", WS_POPUP, CRect(0, 0, 40, 20)));
  TrayIconData d = Icon(owner->GetSafeHwnd(), 1000);
  ASSERT_TRUE(NotifyTrayIcon(NIM_ADD, &d));

  const UINT mouse[] = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN};
  for (UINT m : mouse) EXPECT_TRUE(fwtest::ClickTrayIcon(owner->GetSafeHwnd(), 1000, m));
  EXPECT_FALSE(fwtest::ClickTrayIcon(owner->GetSafeHwnd(), 1001, WM_LBUTTONDOWN));
  // Clicks arrive as posted messages, so the loop has to run before they can be seen. Waiting for
  // at least three guards the indexing below; the exact count at the end catches extras, such as
  // one from the refused click on id 1001.
  ASSERT_TRUE(fwtest::RunUntil([&] { return owner->messages.size() >= std::size(mouse); }, 5000));
  for (std::size_t i = 0; i < std::size(mouse); ++i) {
    // wParam carries the icon id and lParam the mouse message, in click order: the first entry is
    // 1000 with WM_LBUTTONDOWN.
    EXPECT_EQ(owner->messages[i].wParam, 1000u);
    EXPECT_EQ(owner->messages[i].lParam, static_cast<LPARAM>(mouse[i]));
  }
  EXPECT_EQ(owner->messages.size(), std::size(mouse));
  owner->DestroyWindow();
}

}  // namespace
