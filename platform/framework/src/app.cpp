// The application object and FrameworkMain: the QApplication, the command
// line, InitInstance, the message loop until the main window is destroyed,
// and the end of the desktop session (signals, the session manager's request)
// turned into WM_ENDSESSION.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop.h"
#include "framework/app.h"
#include "framework/display.h"
#include "platform.h"
#include "wnd_impl.h"

namespace {

CWinApp* g_app = nullptr;
bool g_loopRunning = false;
std::string g_commandLine;

// The application object is a global of the program, built before this
// file's globals may be: its name lives in a function-local static.
std::string& AppNameStorage() {
  static std::string name;
  return name;
}

std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i] ? argv[i] : "";
  }
  return line;
}

// The session ends: the main window hears it as WM_ENDSESSION (TRUE), whose
// default handling destroys it and so ends the message loop.
void EndSession() {
  CWnd* main = AfxGetMainWnd();
  if (main && main->m_hWnd) main->SendMessage(WM_ENDSESSION, TRUE, 0);
}

// The display went away: for this program the session has ended. The main
// window hears it as such, with nothing to show it on; then the program ends
// at once, since Qt cannot go on without its display.
[[noreturn]] void EndSessionWithoutDisplay() {
  EndSession();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

BOOL AfxDisplayLost() { return kfw::desktop::DisplayLost() ? TRUE : FALSE; }

namespace kfw {

const char* AppName() { return AppNameStorage().c_str(); }

void EndMessageLoop() {
  // Only a running loop is told to end: Qt would otherwise refuse every
  // later nested loop.
  if (g_loopRunning) QCoreApplication::exit(0);
}

}  // namespace kfw

CWinApp::CWinApp(const char* appName) {
  g_app = this;
  AppNameStorage() = appName ? appName : "";
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
  if (m_pMainWnd && m_pMainWnd->m_hWnd) {
    g_loopRunning = true;
    QApplication::exec();
    g_loopRunning = false;
  }
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

int FrameworkMain(int argc, char** argv) {
  std::unique_ptr<QApplication> application;
  if (!QCoreApplication::instance()) {
    kfw::PreferXWayland(argc > 0 ? argv[0] : nullptr);
    application = std::make_unique<QApplication>(argc, argv);
  }
  kfw::EnsurePlatform();
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  // Qt's own options (-platform, ...) are gone from argv by now.
  g_commandLine = JoinArguments(argc, argv);
  app->m_lpCmdLine = g_commandLine.c_str();
  app->m_nCmdShow = SW_SHOWNORMAL;
  // Signals and the session manager's request (commitDataRequest) alike.
  kfw::desktop::InstallEndSessionHandler(&EndSession);
  kfw::desktop::InstallDisplayLossHandler(&EndSessionWithoutDisplay);

  const int code = app->InitInstance() ? app->Run() : app->ExitInstance();
  kfw::DestroyAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  kfw::ShutdownPlatform();
  return code;
}
