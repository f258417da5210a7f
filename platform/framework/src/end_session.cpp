// The end of the desktop session: SIGTERM, SIGHUP and the session manager's
// request, turned into one call on the main thread.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <functional>

#include "desktop.h"
#include "desktop_services.h"

namespace kfw::desktop {
namespace {

// A signal handler cannot run Qt code, so it only writes a byte to a pipe; a notifier on the main
// thread drains the pipe and runs the callback. The session manager's commit request reaches the
// same callback directly. All of it shares one State object, whose running flag keeps a second
// request from entering the callback while it runs. Installing goes in order: the pipe, the
// callback and its notifier, then the signals, so that a caught signal finds somewhere to write.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP};

// Written by the signal handler, read on the main thread (self-pipe).
volatile sig_atomic_t g_wakeFd = -1;

struct EndSession {
  int pipe[2] = {-1, -1};
  QPointer<QSocketNotifier> notifier;  // a child of the application object
  QMetaObject::Connection sessionManager;
  std::function<void()> callback;
  bool running = false;
  bool installed = false;
  struct sigaction previous[std::size(kEndSignals)] = {};
};

EndSession& State() {
  static EndSession* state = new EndSession;
  return *state;
}

// Calls nothing but write, which POSIX allows in a signal handler, and restores errno because the
// interrupted code may be about to read it. The pipe does not block: when it is full the write
// fails, and the bytes already there still wake the reader.
extern "C" void OnEndSignal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_wakeFd, &byte, 1);
  errno = saved;
}

// Signals that arrive while the callback runs are part of the same ending.
void RunCallback() {
  EndSession& s = State();
  if (s.running || !s.callback) return;
  s.running = true;
  // A copy is called, so a callback that installs another one or resets the state does not destroy
  // the function it is running in.
  auto callback = s.callback;
  callback();
  s.running = false;
}

void OnWake() {
  char buf[64];
  bool woken = false;
  while (read(State().pipe[0], buf, sizeof buf) > 0) woken = true;
  if (woken) RunCallback();
}

bool OpenPipe() {
  EndSession& s = State();
  if (s.pipe[0] >= 0) return true;
  if (pipe2(s.pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_wakeFd = s.pipe[1];
  return true;
}

void CatchSignals() {
  EndSession& s = State();
  if (s.installed) return;
  struct sigaction sa {};
  sa.sa_handler = &OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &sa, &s.previous[i]);
  s.installed = true;
}

void WatchSessionManager() {
#ifndef QT_NO_SESSIONMANAGER
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr || State().sessionManager) return;
  State().sessionManager =
      QObject::connect(app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { RunCallback(); });
#endif
}

}  // namespace

void InstallEndSessionHandler(std::function<void()> onEndSession) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread() || !OpenPipe()) return;
  EndSession& s = State();
  s.callback = std::move(onEndSession);
  if (s.notifier.isNull()) {
    s.notifier = new QSocketNotifier(s.pipe[0], QSocketNotifier::Read, app);
    QObject::connect(s.notifier, &QSocketNotifier::activated, [] { OnWake(); });
  }
  WatchSessionManager();
  CatchSignals();
}

void ResetEndSessionForTests() {
  EndSession& s = State();
  if (s.installed) {
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &s.previous[i], nullptr);
    s.installed = false;
  }
  QObject::disconnect(s.sessionManager);
  s.sessionManager = {};
  delete s.notifier.data();
  s.callback = nullptr;
  // The pipe stays open for the next install; bytes left in it would wake the new notifier for an
  // old signal.
  char buf[64];
  while (s.pipe[0] >= 0 && read(s.pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace kfw::desktop
