// A status window for the window tests: made by its real constructor in a
// private profile and desktop, where the start-up fails at the login (no job
// server is configured) and message 50 is answered; then calmed (timers
// stopped, no close pending, the record neutral) so that each test drives
// it by hand. Main thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/monitor_wnd.h"
#include "corsyn/clock.h"

namespace uitest {

// The status record with no flag set, empty lines, and every counter and
// picture of the presentation back at its start.
void ResetPresentation();

class TestMonitor {
 public:
  // Makes the window with `profile` as the profile's text.
  void Start(const char* profile = "");
  // Destroys the window and drops every framework hook and record.
  void Stop();
  CMonitorWnd* get() const { return m_window; }
  CMonitorWnd* operator->() const { return m_window; }
  HWND hwnd() const { return m_hwnd; }

 private:
  std::filesystem::path m_dir;
  CMonitorWnd* m_window = nullptr;  // deletes itself when its window goes
  HWND m_hwnd = 0;
  // Whatever limits the failing start-up waits for pass quickly.
  std::unique_ptr<corsyn::ScopedTimeScale> m_fastClock;
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { m_monitor.Start(); }
  void TearDown() override { m_monitor.Stop(); }
  CMonitorWnd* Window() const { return m_monitor.get(); }

  TestMonitor m_monitor;
};

// Client pixels of `rect` (right and bottom exclusive), row by row.
std::vector<COLORREF> Pixels(HWND hwnd, const CRect& rect);
// Fills the whole client image with `colour`.
void FillClient(CWnd* window, COLORREF colour);

}  // namespace uitest
