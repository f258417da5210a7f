// The window tests' status window: a private profile and desktop, the real
// constructor with a failing start-up, then a calm, neutral window.
#include "tests/ui/monitor_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "framework/testing.h"
#include "res/resources.h"
#include "status/status_record.h"
#include "status/tray_animation.h"
#include "tests/support/test_folder.h"
#include "ui/status_window_paint.h"

namespace uitest {

namespace fs = std::filesystem;

// Builds and removes the real status window for the window tests, and reads or fills its client
// pixels. Start sets up the private folder, the environment and the framework hooks before the
// constructor runs, because the constructor already goes through the start-up. It then stops the
// timers and resets the presentation last, so nothing from that start-up reaches a test; Stop
// takes it all down again.
void ResetPresentation() {
  {
    std::lock_guard lock(g_statusLock);
    for (BOOL* flag : {&g_bWarning, &g_bAttention, &g_bIdle, &g_bDownloading, &g_bDeviceScan, &g_bHostScan,
                       &g_bPrinting1, &g_bPrinting2, &g_bPrinting3, &g_bSending, &g_bReceiving, &g_bPhoning,
                       &g_bNewFax, &g_bInitializing}) {
      *flag = FALSE;
    }
    g_bReloadIcon = TRUE;
    g_strStatusLine1 = "";
    g_strStatusLine2 = "";
    g_nPictureFrameCount = 0;
  }
  g_nPictureFrame = 0;
  g_nTrayFrame = 0;
  g_nFailedIconFrame = 0;
  g_nTrayIconId = 0;
  g_hTrayIcon = 0;
  g_nFailedIconId = 0;
  g_hFailedIcon = 0;
  g_hInboxIcon = 0;
}

void TestMonitor::Start(const char* profile) {
  m_dir = kv_test::TestFolder("kv-ui");
  fs::remove_all(m_dir);
  fs::create_directories(m_dir / "run");
  // The XDG rules ask for a runtime folder that only its owner can enter.
  fs::permissions(m_dir / "run", fs::perms::owner_all);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // window is made.
  std::ofstream(m_dir / "kestravon.ini") << profile;
  ::setenv("KESTRAVON_PROFILE", (m_dir / "kestravon.ini").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
  fwtest::EnsurePlatform();
  fwtest::Reset();
  RegisterResources(KestravonResources());
  fwtest::SetScreenOverride(CSize(1024, 768), CRect(0, 0, 1024, 740));
  // Without an automatic answer the start-up's message would wait for a user.
  fwtest::SetMessageBoxResponder([](const fwtest::MessageBoxInfo&) { return std::optional<int>(IDOK); });
  m_fastClock = std::make_unique<corsyn::ScopedTimeScale>(0.001);

  m_window = new CMonitorWnd();
  m_hwnd = m_window->GetSafeHwnd();
  m_window->KillTimer(IDT_ANIMATION);
  m_window->KillTimer(IDT_POLL);
  m_window->m_bQuitPending = FALSE;
  fwtest::Pump(10);
  fwtest::ClearMessageBoxLog();
  ResetPresentation();
}

void TestMonitor::Stop() {
  // The window is found by its handle because the object deletes itself with its window, and
  // m_window could then dangle.
  if (CWnd* window = CWnd::FromHandle(m_hwnd)) window->DestroyWindow();
  m_window = nullptr;
  fwtest::Pump(10);
  fwtest::Reset();
  m_fastClock.reset();
  fs::remove_all(m_dir);
}

// An area 29 wide and 28 high gives 812 entries.
std::vector<COLORREF> Pixels(HWND hwnd, const CRect& rect) {
  std::vector<COLORREF> pixels;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) pixels.push_back(fwtest::WindowPixel(hwnd, x, y));
  }
  return pixels;
}

void FillClient(CWnd* window, COLORREF colour) {
  CRect client;
  window->GetClientRect(&client);
  CClientDC(window).FillSolidRect(client, colour);
}

}  // namespace uitest
