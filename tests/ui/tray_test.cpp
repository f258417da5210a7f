// The tray icons: the add, modify and delete operations with their present
// flags and tips, the main icon's animation sequences and tips with the
// still states and the tick counter, the failed-fax icon's blinking, that
// every change is handed to the platform, and the clicks on the icons.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/testing.h"
#include "status/status_record.h"
#include "status/tray_animation.h"
#include "tests/ui/monitor_fixture.h"

namespace {

class TrayTest : public uitest::MonitorTest {
 protected:
  HWND Hwnd() const { return m_monitor.hwnd(); }
  std::optional<fwtest::TrayIconRecord> Icon(UINT id) const {
    for (const fwtest::TrayIconRecord& icon : fwtest::TrayIcons()) {
      if (icon.owner == Hwnd() && icon.id == id) return icon;
    }
    return std::nullopt;
  }
  // The main icon as the start-up adds it: no picture, no tip.
  void AddMainIcon() { Window()->AddTrayIcon(Window(), ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, 0, nullptr); }
  static void SetFlags(const std::vector<BOOL*>& flags) {
    std::lock_guard lock(g_statusLock);
    for (BOOL* flag : flags) *flag = TRUE;
  }
  // What the main icon shows after each of `ticks` animation ticks.
  std::vector<UINT> MainIconTicks(int ticks) {
    std::vector<UINT> shown;
    for (int i = 0; i < ticks; ++i) {
      Window()->UpdateTrayStatus();
      shown.push_back(Icon(ID_TRAYICON_MAIN).value_or(fwtest::TrayIconRecord{}).iconResource);
    }
    return shown;
  }
};

TEST_F(TrayTest, OperationsKeepThePresentFlags) {
  CMonitorWnd* w = Window();
  const struct {
    UINT id;
    BOOL* flag;
  } icons[] = {{ID_TRAYICON_MAIN, &w->m_bMainIconShown},
               {ID_TRAYICON_INBOX, &w->m_bInboxIconShown},
               {ID_TRAYICON_FAILED, &w->m_bFailedIconShown},
               {1234, &w->m_bMainIconShown}};
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.id);
    EXPECT_TRUE(w->AddTrayIcon(w, icon.id, WM_TRAY_NOTIFY, LoadIconResource(110), "tip"));
    EXPECT_TRUE(*icon.flag);
    ASSERT_TRUE(Icon(icon.id));
    EXPECT_EQ(Icon(icon.id)->iconResource, 110u);
    EXPECT_EQ(Icon(icon.id)->callbackMessage, WM_TRAY_NOTIFY);
    EXPECT_TRUE(w->DeleteTrayIcon(w, icon.id));
    EXPECT_FALSE(*icon.flag);
    EXPECT_FALSE(Icon(icon.id));
  }
  // A delete of an icon that is not there is refused by the platform; the
  // flag still follows what was asked.
  w->m_bFailedIconShown = TRUE;
  EXPECT_FALSE(w->DeleteTrayIcon(w, ID_TRAYICON_FAILED));
  EXPECT_FALSE(w->m_bFailedIconShown);
}

TEST_F(TrayTest, TipsAreCutTo63Characters) {
  const std::string tip70(70, 't');
  Window()->AddTrayIcon(Window(), ID_TRAYICON_INBOX, WM_INBOX_ICON_NOTIFY, 0, tip70.c_str());
  EXPECT_EQ(Icon(ID_TRAYICON_INBOX)->tip, tip70.substr(0, 63));
  Window()->ModifyTrayIcon(Window(), ID_TRAYICON_INBOX, WM_INBOX_ICON_NOTIFY, 0, (tip70 + "x").c_str());
  EXPECT_EQ(Icon(ID_TRAYICON_INBOX)->tip, tip70.substr(0, 63));
  Window()->ModifyTrayIcon(Window(), ID_TRAYICON_INBOX, WM_INBOX_ICON_NOTIFY, 0, nullptr);
  EXPECT_EQ(Icon(ID_TRAYICON_INBOX)->tip, "");
}

// Every change is handed to the platform, also one equal to the last; the
// platform's tray keeps what it shows. After a delete and a new add the
// change goes to the new icon.
TEST_F(TrayTest, EveryModifyIsHandedOn) {
  CMonitorWnd* w = Window();
  const HICON idle = LoadIconResource(110);
  w->AddTrayIcon(w, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, idle, "Idle...  ");
  const int afterAdd = fwtest::TrayRequestCount();
  EXPECT_TRUE(w->ModifyTrayIcon(w, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, idle, "Idle...  "));
  EXPECT_EQ(fwtest::TrayRequestCount(), afterAdd + 1);
  w->ModifyTrayIcon(w, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, idle, "Printing... ");
  w->ModifyTrayIcon(w, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, LoadIconResource(181), "Printing... ");
  w->ModifyTrayIcon(w, ID_TRAYICON_MAIN, WM_INBOX_ICON_NOTIFY, LoadIconResource(181), "Printing... ");
  EXPECT_EQ(fwtest::TrayRequestCount(), afterAdd + 4);
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->callbackMessage, static_cast<UINT>(WM_INBOX_ICON_NOTIFY));

  w->DeleteTrayIcon(w, ID_TRAYICON_MAIN);
  w->AddTrayIcon(w, ID_TRAYICON_MAIN, WM_TRAY_NOTIFY, 0, nullptr);
  const int afterNewAdd = fwtest::TrayRequestCount();
  w->ModifyTrayIcon(w, ID_TRAYICON_MAIN, WM_INBOX_ICON_NOTIFY, LoadIconResource(181), "Printing... ");
  EXPECT_EQ(fwtest::TrayRequestCount(), afterNewAdd + 1);
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->iconResource, 181u);
}

struct SequenceCase {
  const char* name;
  std::vector<BOOL*> flags;
  std::vector<UINT> icons;  // one per tick
  const char* tip;
};

class TraySequenceTest : public TrayTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(TraySequenceTest, IconFollowsTheTableAndTipTheStatusWord) {
  AddMainIcon();
  SetFlags(GetParam().flags);
  EXPECT_EQ(MainIconTicks(static_cast<int>(GetParam().icons.size())), GetParam().icons);
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->tip, GetParam().tip);
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->callbackMessage, WM_TRAY_NOTIFY);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraySequenceTest,
    ::testing::Values(
        SequenceCase{"Idle", {&g_bIdle}, {110, 110, 110}, "Idle...  "},
        SequenceCase{"NewFax", {&g_bIdle, &g_bNewFax}, {215, 216, 215, 215, 216, 215},
                     "New fax(es) received in InBox..."},
        SequenceCase{"Downloading", {&g_bDownloading}, {110, 110}, "Downloading user settings..."},
        SequenceCase{"HostScan", {&g_bHostScan}, {125, 144, 176, 177, 178, 179, 180, 125, 125, 144}, "Scanning...  "},
        SequenceCase{"DeviceScan", {&g_bDeviceScan}, {125, 144}, "Scanning...  "},
        SequenceCase{"Printing", {&g_bPrinting2}, {181, 182, 183, 184, 185, 186, 187, 181, 181, 182}, "Printing... "},
        SequenceCase{"Sending", {&g_bSending}, {167, 168, 169, 170, 171, 172, 173, 167, 167}, "Sending  "},
        SequenceCase{"Receiving", {&g_bReceiving}, {191, 192, 193, 194, 195, 196, 197, 191, 191}, "Receiving...  "},
        SequenceCase{"Phoning", {&g_bPhoning}, {110, 110}, "Phoning..."},
        SequenceCase{"Warning", {&g_bWarning}, {190, 189, 190, 190, 189, 190}, "Warning:  "},
        SequenceCase{"Attention", {&g_bAttention}, {145, 189, 145, 145, 189}, "Attention:  "},
        // The icon shows the warning, the tip the attention.
        SequenceCase{"BothSeverities", {&g_bWarning, &g_bAttention}, {190, 189, 190, 190, 189}, "Attention:  "},
        // The icon shows the severity, the tip the activity.
        SequenceCase{"PrintingWithWarning", {&g_bPrinting1, &g_bWarning}, {190, 189, 190}, "Printing... "},
        // A job monitor added a severity while the record still says idle:
        // a still state, so the picture the severity chose is loaded once
        // (the record asks for it) and stands.
        SequenceCase{"IdleWithAttention", {&g_bIdle, &g_bAttention}, {145, 145, 145}, "Idle...  "},
        // The refresh found the print ended while its monitor still records it.
        SequenceCase{"IdleWhileAMonitorRecordsPrinting", {&g_bIdle, &g_bPrinting1}, {181, 181, 181}, "Idle...  "},
        SequenceCase{"DownloadingWithWarning", {&g_bDownloading, &g_bWarning}, {190, 190}, "Downloading user settings..."},
        // New faxes are not a still state: the severity blinks.
        SequenceCase{"NewFaxWithAttention", {&g_bIdle, &g_bNewFax, &g_bAttention}, {145, 189, 145, 145, 189},
                     "New fax(es) received in InBox..."},
        SequenceCase{"Nothing", {}, {0, 0}, ""}),
    [](const ::testing::TestParamInfo<SequenceCase>& param) { return std::string(param.param.name); });

// A job server that does not answer blinks as a Warning and is named in the
// tip; any other Warning's tip stays the bare word.
TEST_F(TrayTest, AJobServerThatDoesNotAnswerIsNamedInTheTip) {
  AddMainIcon();
  SetFlags({&g_bWarning});
  {
    std::lock_guard lock(g_statusLock);
    g_nStatusCode = SC_SERVER_NOT_RESPONDING;
  }
  EXPECT_EQ(MainIconTicks(3), (std::vector<UINT>{190, 189, 190}));
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->tip, "Warning:  The job server is not responding.");
  {
    std::lock_guard lock(g_statusLock);
    g_nStatusCode = SC_DEVICE_UNAVAILABLE;
  }
  MainIconTicks(1);
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->tip, "Warning:  ");
  std::lock_guard lock(g_statusLock);
  g_nStatusCode = SC_NONE;
}

// A still picture is loaded once after each refresh (which sets
// g_bReloadIcon), not on every tick, and the tray host is not woken again.
TEST_F(TrayTest, StillPictureIsLoadedOnlyWhenTheRecordAsks) {
  AddMainIcon();
  SetFlags({&g_bPrinting1});
  ASSERT_EQ(MainIconTicks(1), std::vector<UINT>{181});

  {
    std::lock_guard lock(g_statusLock);
    g_bPrinting1 = FALSE;
    g_bIdle = TRUE;
    g_bReloadIcon = FALSE;
  }
  EXPECT_EQ(MainIconTicks(2), (std::vector<UINT>{181, 181}));
  EXPECT_EQ(g_nTrayIconId, 110u);
  EXPECT_EQ(Icon(ID_TRAYICON_MAIN)->tip, "Idle...  ");

  {
    std::lock_guard lock(g_statusLock);
    g_bReloadIcon = TRUE;
  }
  g_nTrayFrame = 0;
  EXPECT_EQ(MainIconTicks(1), std::vector<UINT>{110});
  EXPECT_FALSE(g_bReloadIcon);
  EXPECT_EQ(MainIconTicks(10), std::vector<UINT>(10, 110));
}

// Each tick hands its picture and tip to the platform, changed or not: 16
// requests in two 8-tick cycles of a 7-frame sequence.
TEST_F(TrayTest, EveryTickHandsItsPictureOn) {
  AddMainIcon();
  SetFlags({&g_bPrinting1});
  MainIconTicks(8);
  const int requests = fwtest::TrayRequestCount();
  MainIconTicks(16);
  EXPECT_EQ(fwtest::TrayRequestCount(), requests + 16);
}

TEST_F(TrayTest, RefreshRestartsTheSequence) {
  AddMainIcon();
  SetFlags({&g_bPrinting1});
  ASSERT_EQ(MainIconTicks(4), (std::vector<UINT>{181, 182, 183, 184}));
  g_nTrayFrame = 0;
  EXPECT_EQ(MainIconTicks(1), std::vector<UINT>{181});
}

// The counter goes back to 0 only from N itself. A job monitor's change of
// sequence (no refresh) leaves it beyond the new N: it goes on counting, so
// the new sequence runs without its first frame doubled.
struct CounterCase {
  const char* name;
  int nPrintingTicks;  // ticks of the printing sequence before the change
  std::vector<UINT> icons;
};

class TrayCounterTest : public TrayTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(TrayCounterTest, SequenceChangeWithoutARefreshKeepsTheCount) {
  AddMainIcon();
  SetFlags({&g_bPrinting1});
  MainIconTicks(GetParam().nPrintingTicks);
  {
    std::lock_guard lock(g_statusLock);
    g_bPrinting1 = FALSE;
    g_bAttention = TRUE;
  }
  EXPECT_EQ(MainIconTicks(static_cast<int>(GetParam().icons.size())), GetParam().icons);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayCounterTest,
    ::testing::Values(CounterCase{"BeyondN", 5, {189, 145, 189, 145, 189, 145}},
                      CounterCase{"AtN", 2, {145, 145, 189, 145, 145, 189}},
                      CounterCase{"BelowN", 1, {189, 145, 145, 189, 145, 145}}),
    [](const ::testing::TestParamInfo<CounterCase>& param) { return std::string(param.param.name); });

TEST_F(TrayTest, FailedIconBlinks) {
  Window()->m_bFailedFaxAlert = TRUE;
  Window()->AddTrayIcon(Window(), ID_TRAYICON_FAILED, WM_FAILED_ICON_NOTIFY, LoadIconResource(IDI_FAX_FAILED),
                        "Failed Fax in Fax Spooling.");
  std::vector<UINT> shown;
  for (int tick = 0; tick < 6; ++tick) {
    Window()->AnimateFailedIcon();
    shown.push_back(Icon(ID_TRAYICON_FAILED)->iconResource);
    EXPECT_EQ(Icon(ID_TRAYICON_FAILED)->tip, "Failed Fax in Fax Spooling.");
    EXPECT_EQ(Icon(ID_TRAYICON_FAILED)->callbackMessage, WM_FAILED_ICON_NOTIFY);
  }
  EXPECT_EQ(shown, (std::vector<UINT>{222, 221, 222, 222, 221, 222}));
  EXPECT_EQ(g_nFailedIconId, 222u);
}

// ---- Clicks on the main icon ----

class TrayClickTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    fwtest::SetSysColorOverride(COLOR_WINDOW, RGB(10, 200, 30));
    fwtest::SetSysColorOverride(COLOR_ACTIVECAPTION, RGB(0, 0, 170));
    fwtest::SetSysColorOverride(COLOR_INACTIVECAPTION, RGB(90, 90, 90));
    AddMainIcon();
  }
  void Click(UINT mouseMessage) {
    ASSERT_TRUE(fwtest::ClickTrayIcon(Hwnd(), ID_TRAYICON_MAIN, mouseMessage));
    fwtest::Pump(30);
  }
  // A spot in the picture area that only a paint with erase clears.
  void MarkPictureArea() { CClientDC(Window()).FillSolidRect(CRect(5, 20, 6, 21), RGB(1, 254, 3)); }
  COLORREF Marked() const { return fwtest::WindowPixel(Hwnd(), 5, 20); }
};

// The caption strip of the restored window follows the platform's activation
// report from then on, so only the restore itself is looked at.
TEST_F(TrayClickTest, LeftClickRestoresAHiddenWindow) {
  Window()->MinimizeToTray();
  ASSERT_FALSE(Window()->IsWindowVisible());
  Click(WM_LBUTTONDOWN);
  EXPECT_TRUE(Window()->IsWindowVisible());
  EXPECT_FALSE(Window()->m_bMinimized);
}

struct VisibleClickCase {
  const char* name;
  BOOL bAlwaysOnTop;
  bool repainted;
};

class TrayVisibleClickTest : public TrayClickTest, public ::testing::WithParamInterface<VisibleClickCase> {};

TEST_P(TrayVisibleClickTest, LeftClickActivatesTheCaptionAndRepaintsUnlessOnTop) {
  Window()->ShowWindow(SW_SHOWNORMAL);
  fwtest::Pump(30);
  Window()->m_bAlwaysOnTop = GetParam().bAlwaysOnTop;
  Window()->DrawCaptionStrip(FALSE);
  MarkPictureArea();
  Click(WM_LBUTTONDOWN);
  EXPECT_EQ(fwtest::WindowPixel(Hwnd(), 1, 1), RGB(0, 0, 170));
  EXPECT_EQ(Marked() != RGB(1, 254, 3), GetParam().repainted);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayVisibleClickTest,
                         ::testing::Values(VisibleClickCase{"NotOnTop", FALSE, true},
                                           VisibleClickCase{"OnTop", TRUE, false}),
                         [](const ::testing::TestParamInfo<VisibleClickCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
