// The tests' own desktop registry directory, and the probe window.
#include "private_desktop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace wndaid_test {
namespace {

// Windows registered by these tests stay out of the user's real desktop.
class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/kv-wndaid-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_directory = pattern;
    setenv("XDG_RUNTIME_DIR", pattern, 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
  }

 private:
  std::string m_directory;
};

[[maybe_unused]] const auto* const kPrivateDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);

}  // namespace

LRESULT ProbeWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kProbeMessage) {
    received.emplace_back(wParam, lParam);
    return 0;
  }
  return CFrameWnd::WindowProc(msg, wParam, lParam);
}

ProbeWindow::ProbeWindow(const std::string& title, DWORD style, const CRect& rect, CWnd* parent)
    : m_wnd(new ProbeWnd) {
  if (!m_wnd->Create(nullptr, title.c_str(), style, rect, parent)) {
    ADD_FAILURE() << "window \"" << title << "\" not created";
  }
}

ProbeWindow::~ProbeWindow() {
  // A created frame window deletes itself once its window is gone.
  if (m_wnd->IsWindow()) {
    m_wnd->DestroyWindow();
  } else {
    delete m_wnd;
  }
}

std::string UniqueTitle(const std::string& stem) { return stem + " " + std::to_string(getpid()); }

}  // namespace wndaid_test
