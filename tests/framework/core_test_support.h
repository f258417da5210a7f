// Helpers of the window core tests: a fixture that brings the platform up
// and drops the hooks, a frame window that records the messages it hears,
// and a holder that destroys a window at the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/framework.h"
#include "framework/testing.h"

namespace core_test {

// How long a test waits for something the event loop should bring.
constexpr int kDeadlineMs = 5000;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::EnsurePlatform();
    fwtest::Reset();
  }
  void TearDown() override { fwtest::Reset(); }
};

struct Heard {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A frame window that records every message before routing it as usual.
class RecordingWnd : public CFrameWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    heard.push_back({msg, wParam, lParam});
    return CFrameWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<UINT> Messages(std::initializer_list<UINT> only) const {
    std::vector<UINT> picked;
    for (const Heard& h : heard) {
      if (std::find(only.begin(), only.end(), h.msg) != only.end()) picked.push_back(h.msg);
    }
    return picked;
  }
  int Count(UINT msg) const {
    return static_cast<int>(std::count_if(heard.begin(), heard.end(), [msg](const Heard& h) { return h.msg == msg; }));
  }
  std::vector<Heard> heard;
};

// Destroys the window at the end of the test if it is still there (a frame
// window deletes itself then).
class WindowHolder {
 public:
  explicit WindowHolder(CWnd* window) : m_hwnd(window->GetSafeHwnd()) {}
  ~WindowHolder() {
    if (CWnd* window = CWnd::FromHandle(m_hwnd)) window->DestroyWindow();
  }
  WindowHolder(const WindowHolder&) = delete;
  WindowHolder& operator=(const WindowHolder&) = delete;

 private:
  HWND m_hwnd;
};

// A status-window-like frame: pop-up with a system menu, tool window with
// the dialog frame and no client edge, 280 x 50 at (100, 100).
template <class T>
T* MakeStatusLikeWindow(bool show) {
  auto* window = new T;
  window->Create(nullptr, "", WS_POPUP | WS_SYSMENU, CRect(100, 100, 380, 150));
  window->ModifyStyleEx(WS_EX_DLGMODALFRAME, WS_EX_TOOLWINDOW);
  window->ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_DLGMODALFRAME);
  if (show) window->ShowWindow(SW_SHOW);
  return window;
}

}  // namespace core_test
