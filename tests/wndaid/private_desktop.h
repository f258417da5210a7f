// Shared by the utility library's tests: a window that records one message,
// on a desktop registry private to this test program.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "services/framework.h"

namespace wndaid_test {

constexpr UINT kProbeMessage = WM_USER + 77;

// A frame window that records every kProbeMessage it receives.
class ProbeWnd : public CFrameWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  std::vector<std::pair<WPARAM, LPARAM>> received;
};

// Creates a ProbeWnd (destroyed with the holder). The platform comes up with
// the first one.
class ProbeWindow {
 public:
  ProbeWindow(const std::string& title, DWORD style, const CRect& rect, CWnd* parent = nullptr);
  ~ProbeWindow();
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;
  ProbeWnd* operator->() const { return m_wnd; }
  ProbeWnd* get() const { return m_wnd; }

 private:
  ProbeWnd* m_wnd;
};

// A title no other program on the desktop uses.
std::string UniqueTitle(const std::string& stem);

}  // namespace wndaid_test
