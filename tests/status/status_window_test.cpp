// The device status handlers on a real main window (offscreen, no job
// server, so every read fails: the device counts as not attached and the
// received-fax folder as empty): the hardware notice once per stretch, the fax-failed hold, the
// printer-busy re-read, the received-fax folder event, a monitor's posted
// update, and the device information dialog closing with the device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/monitor_app.h"
#include "app/monitor_wnd.h"
#include "framework/testing.h"
#include "jobs/job_monitors.h"
#include "res/resources.h"
#include "status/status_record.h"
#include "tests/support/test_folder.h"
#include "ui/window_state.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoticeCaption = "Kestravon Initialization";

class StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = kv_test::TestFolder("kv-status");
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "run");
    fs::permissions(m_dir / "run", fs::perms::owner_all);
    ::setenv("KESTRAVON_PROFILE", (m_dir / "kestravon.ini").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    fwtest::EnsurePlatform();
    fwtest::Reset();
    RegisterResources(KestravonResources());
    fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDOK); });
    theApp.m_lpCmdLine = "";
    // Without a job server the start-up fails and closes the window at the
    // next tick; the test drives the handlers itself instead.
    m_window = new CMonitorWnd();
    m_hwnd = m_window->GetSafeHwnd();
    m_window->m_bQuitPending = FALSE;
    m_window->KillTimer(IDT_ANIMATION);
    m_window->KillTimer(IDT_POLL);
    fwtest::ClearMessageBoxLog();
    std::lock_guard lock(g_statusLock);
    CMonitorWnd::ResetStatus();
    g_bUnavailableNoticeShown = FALSE;
    g_bNewFax = FALSE;
  }
  void TearDown() override {
    if (CWnd* window = CWnd::FromHandle(m_hwnd)) window->DestroyWindow();
    fwtest::Pump(20);
    fwtest::Reset();
    fs::remove_all(m_dir);
  }
  static int Notices() {
    int count = 0;
    for (const fwtest::MessageBoxInfo& box : fwtest::MessageBoxLog()) count += box.caption == kNoticeCaption;
    return count;
  }
  static std::string Line1() {
    std::lock_guard lock(g_statusLock);
    return g_strStatusLine1.str();
  }

  fs::path m_dir;
  CMonitorWnd* m_window = nullptr;
  HWND m_hwnd = 0;
};

TEST_F(StatusWindowTest, TheHardwareNoticeShowsOncePerStretchOfUnavailability) {
  m_window->OnDeviceEvent(0, 0);
  EXPECT_EQ(Line1(), "Warning:  Device unavailable. ");
  EXPECT_FALSE(m_window->m_bAttached);
  ASSERT_EQ(Notices(), 1);
  const fwtest::MessageBoxInfo notice = fwtest::MessageBoxLog().back();
  EXPECT_EQ(notice.text.rfind("The Kestravon hardware could not be initialized.\n\n", 0), 0u);
  EXPECT_EQ(notice.type, static_cast<UINT>(MB_OK));
  EXPECT_FALSE(m_window->m_bMessageBoxUp);

  m_window->OnDeviceEvent(0, 0);
  EXPECT_EQ(Notices(), 1);

  // Another result ends the stretch; the next loss of the device shows it again.
  m_window->m_bAttached = TRUE;
  m_window->m_nDeviceModel = 1;
  m_window->RefreshStatus();
  EXPECT_EQ(Line1(), "Attached to: .");
  m_window->OnDeviceEvent(0, 0);
  EXPECT_EQ(Notices(), 2);
}

TEST_F(StatusWindowTest, DeviceEventsAreDroppedWhileTheFaxFailedNoticeIsHeld) {
  {
    std::lock_guard lock(g_statusLock);
    g_bAttention = TRUE;
    g_nStatusCode = SC_FAX_FAILED;
    std::strcpy(g_szJobName, "Quote");
    m_window->ComposeStatusText();
  }
  EXPECT_NE(m_window->m_nFaxFailedTimer, 0u);
  EXPECT_EQ(Line1(), "Attention:  Fax Quote failed.");
  m_window->OnDeviceEvent(0, 0);
  EXPECT_EQ(Line1(), "Attention:  Fax Quote failed.");
  EXPECT_EQ(Notices(), 0);
  // The end of the hold runs one refresh.
  m_window->OnTimer(IDT_FAX_FAILED);
  EXPECT_EQ(m_window->m_nFaxFailedTimer, 0u);
  EXPECT_EQ(Line1(), "Warning:  Device unavailable. ");
}

TEST_F(StatusWindowTest, PrinterBusyIsReadAgainWhenItsTimerEnds) {
  {
    std::lock_guard lock(g_statusLock);
    g_bAttention = TRUE;
    g_nStatusCode = SC_PRINTER_BUSY;
    m_window->ComposeStatusText();
  }
  EXPECT_NE(m_window->m_nPrinterBusyTimer, 0u);
  // Device events go on meanwhile.
  m_window->OnDeviceEvent(0, 0);
  EXPECT_EQ(Line1(), "Warning:  Device unavailable. ");
  m_window->OnTimer(IDT_PRINTER_BUSY);
  EXPECT_EQ(m_window->m_nPrinterBusyTimer, 0u);
}

// Without a job server the folder check finds no new faxes: the idle line
// goes back from the new-fax text, and nothing of the device is read.
TEST_F(StatusWindowTest, AReceivedFaxEventRecomposesTheIdleLineOnly) {
  {
    std::lock_guard lock(g_statusLock);
    g_bIdle = TRUE;
    g_bNewFax = TRUE;
    m_window->ComposeStatusText();
    g_bReloadIcon = FALSE;
  }
  EXPECT_EQ(Line1(), "New fax(es) received in InBox...");
  g_nTrayFrame = 5;
  EXPECT_EQ(m_window->OnInboxEvent(0, 0), 1);
  EXPECT_EQ(Line1(), "Idle...  ");
  EXPECT_EQ(g_nTrayFrame, 0);
  std::lock_guard lock(g_statusLock);
  EXPECT_TRUE(g_bReloadIcon);
  EXPECT_TRUE(g_bIdle);
  EXPECT_EQ(g_nPictureFrameCount, 1);
  EXPECT_EQ(Notices(), 0);
}

TEST_F(StatusWindowTest, AMonitorsUpdateStartsTheNoticeItAskedFor) {
  EXPECT_EQ(m_window->OnJobMonitorUpdate(IDT_FAX_FAILED, 0), 1);
  EXPECT_NE(m_window->m_nFaxFailedTimer, 0u);
  m_window->KillTimer(IDT_FAX_FAILED);
  m_window->m_nFaxFailedTimer = 0;

  g_bShuttingDown = TRUE;
  m_window->OnJobMonitorUpdate(IDT_PRINTER_BUSY, 0);
  g_bShuttingDown = FALSE;
  EXPECT_EQ(m_window->m_nPrinterBusyTimer, 0u);
}

TEST_F(StatusWindowTest, TheDeviceInformationDialogClosesWithTheDevice) {
  auto* dialog = new CDialog();
  ASSERT_TRUE(dialog->Create(IDD_DEVICE_INFO, m_window));
  g_pDeviceInfoDlg = dialog;
  m_window->ReadDeviceIdentity();
  EXPECT_EQ(g_pDeviceInfoDlg, nullptr);
  EXPECT_FALSE(dialog->IsWindow());
  delete dialog;

  CDialog reported;
  g_pDeviceInfoDlg = &reported;
  EXPECT_EQ(m_window->OnDeviceInfoClosed(0, 0), 1);
  EXPECT_EQ(g_pDeviceInfoDlg, nullptr);
}

}  // namespace
