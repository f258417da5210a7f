// The Qt application behind the framework's windows, the receiver of posted
// messages, and the application activation report (WM_ACTIVATEAPP).
#include "platform.h"

#include <QApplication>
#include <atomic>

#include "desktop_icons.h"
#include "framework/messages.h"
#include "wnd_impl.h"

namespace {

// A QApplication made here (tests, or a program that never ran
// FrameworkMain) lives until the process ends.
int g_argc = 1;
char g_programName[] = "kestravon";
char* g_argv[] = {g_programName, nullptr};

std::atomic<QObject*> g_receiver{nullptr};
bool g_appActive = false;

// Every top-level window hears when the application gains or loses the
// activation, as on a desktop that reports it per application.
void OnApplicationState(Qt::ApplicationState state) {
  const bool active = state == Qt::ApplicationActive;
  if (active == g_appActive) return;
  g_appActive = active;
  for (HWND hwnd : kfw::LiveHandles()) {
    CWnd* window = kfw::LocalWindow(hwnd);
    if (window && kfw::IsTopLevel(*window->impl())) {
      kfw::DispatchOrPost(window, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    }
  }
}

}  // namespace

namespace kfw {

void EnsurePlatform() {
  if (!QCoreApplication::instance()) new QApplication(g_argc, g_argv);
  if (g_receiver.load()) return;
  QApplication::setQuitOnLastWindowClosed(false);
  desktop::ApplyProgramIcon();
  QObject* receiver = MakeReceiver();
  g_appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, receiver, &OnApplicationState);
  g_receiver.store(receiver);
}

QObject* Receiver() { return g_receiver.load(); }

void ShutdownPlatform() {
  QObject* receiver = g_receiver.exchange(nullptr);
  delete receiver;
}

TestHooks& Hooks() {
  static TestHooks hooks;
  return hooks;
}

}  // namespace kfw
