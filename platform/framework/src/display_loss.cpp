// The end of the display: when the X server goes away under the program, Qt
// reports the broken connection in a warning and then ends the process with
// status 1, skipping whatever the program would have done at the end of its
// session. The warning is caught on the main thread, before Qt acts on it,
// and turned into the program's end of session without a display.
#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QtGlobal>
#include <cstdio>
#include <functional>

#include "desktop.h"

namespace kfw::desktop {
namespace {

struct DisplayLoss {
  bool installed = false;
  QtMessageHandler next = nullptr;  // null: Qt's own, which writes to stderr
  std::function<void()> callback;
  bool lost = false;
};

DisplayLoss& State() {
  static DisplayLoss* state = new DisplayLoss;
  return *state;
}

// Qt's xcb connection says so, at the start ("The X11 connection broke: ...")
// or later ("The X11 connection broke (error N). Did the X11 server die?").
bool SaysDisplayLost(const QString& message) { return message.startsWith(QLatin1String("The X11 connection broke")); }

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  DisplayLoss& s = State();
  // The log keeps why the program ended.
  if (s.next != nullptr) {
    s.next(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
  const QCoreApplication* app = QCoreApplication::instance();
  if (s.lost || !s.callback || !SaysDisplayLost(message) || app == nullptr ||
      QThread::currentThread() != app->thread()) {
    return;
  }
  s.lost = true;
  s.callback();
}

}  // namespace

void InstallDisplayLossHandler(std::function<void()> onDisplayLost) {
  DisplayLoss& s = State();
  s.callback = std::move(onDisplayLost);
  if (s.installed) return;
  s.next = qInstallMessageHandler(&OnQtMessage);
  s.installed = true;
}

bool DisplayLost() { return State().lost; }

}  // namespace kfw::desktop
