// Inside the framework: the Qt application behind every window, and the state
// of the test hooks that the drawing, menu and message box code consult.
// Main thread only unless said otherwise.
#pragma once

#include <deque>
#include <map>
#include <optional>

#include "framework/testing.h"
#include "framework/types.h"

class QObject;

namespace kfw {

// Makes sure a QApplication exists (creates one with no arguments when the
// program or test has none), and sets up the framework's receiver of posted
// messages. Idempotent.
void EnsurePlatform();
// The main-thread object that receives posted messages and paint requests;
// null before EnsurePlatform. Any thread may read it.
QObject* Receiver();
// Drops the receiver before the QApplication of FrameworkMain goes away.
void ShutdownPlatform();
// In a Wayland session with XWayland, makes Qt use XWayland (xcb) and says so
// on standard error, naming the program; a platform set in QT_QPA_PLATFORM
// is kept. Before the QApplication exists.
void PreferXWayland(const char* programPath);
// Makes the receiver (wnd_post.cpp); called once by EnsurePlatform.
QObject* MakeReceiver();

// Logs kept by the hooks are bounded: the oldest entries go first.
constexpr std::size_t kHookLogLimit = 1000;

struct TestHooks {
  fwtest::MessageBoxResponder messageBoxResponder;
  std::deque<fwtest::MessageBoxInfo> messageBoxLog;
  fwtest::MenuResponder menuResponder;
  std::deque<fwtest::ShownMenu> menuLog;
  std::optional<CSize> screen;
  std::optional<CRect> workArea;
  std::optional<CPoint> cursor;
  std::map<int, COLORREF> sysColours;
};
TestHooks& Hooks();

template <class T>
void AppendBounded(std::deque<T>& log, T entry) {
  log.push_back(std::move(entry));
  while (log.size() > kHookLogLimit) log.pop_front();
}

}  // namespace kfw
