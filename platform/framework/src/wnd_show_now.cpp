// Putting the program's shown windows on screen at once, before the main
// thread stays away from its message loop, without running the program's
// own handlers meanwhile.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "wnd_impl.h"

namespace {

constexpr QEventLoop::ProcessEventsFlags kWindowSystemOnly =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;
// The longest wait for events in one slice, so that the deadline is kept.
constexpr int kSliceMs = 5;

// The hold for the duration of one call.
class HandlerHold {
 public:
  HandlerHold() { kfw::HoldHandlers(); }
  ~HandlerHold() { kfw::ReleaseHandlers(); }
  HandlerHold(const HandlerHold&) = delete;
  HandlerHold& operator=(const HandlerHold&) = delete;
};

// A minimized window is never exposed: nothing to wait for.
bool Awaited(const QWidget* widget) { return widget->isVisible() && !widget->isMinimized(); }

bool Exposed(const QWidget* widget) {
  const QWindow* window = widget->windowHandle();
  return window != nullptr && window->isExposed();
}

bool AllOnScreen() {
  const QWidgetList widgets = QApplication::topLevelWidgets();
  return std::all_of(widgets.begin(), widgets.end(), [](const QWidget* w) { return !Awaited(w) || Exposed(w); });
}

// Runs the paints still asked for, then draws every exposed window at once.
void PaintAll() {
  // A paint handler may destroy windows: each is looked up by its handle.
  for (HWND hwnd : kfw::LiveHandles()) {
    if (CWnd* window = kfw::LocalWindow(hwnd)) kfw::RunPendingPaint(window);
  }
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (Awaited(widget) && Exposed(widget)) widget->repaint();
  }
}

}  // namespace

BOOL ShowPendingWindowsNow(int maxMs) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return TRUE;
  HandlerHold hold;
  const QDeadlineTimer deadline(std::max(maxMs, 0));
  QTimer wake;  // ends each wait for events after a slice
  wake.start(kSliceMs);
  QCoreApplication::processEvents(kWindowSystemOnly);
  bool shown = AllOnScreen();
  while (!shown && !deadline.hasExpired()) {
    QCoreApplication::processEvents(kWindowSystemOnly | QEventLoop::WaitForMoreEvents);
    shown = AllOnScreen();
  }
  PaintAll();
  // Sends what was drawn to the window system.
  QCoreApplication::processEvents(kWindowSystemOnly);
  return shown ? TRUE : FALSE;
}
