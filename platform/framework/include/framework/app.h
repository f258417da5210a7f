// The application object and the program entry. A program defines exactly one
// global object derived from CWinApp and calls FrameworkMain from main().
#pragma once

#include "framework/wnd.h"

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  // Runs once after the platform is up. True: the message loop runs until
  // m_pMainWnd is destroyed. False: the program ends at once.
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // The message loop; returns the exit code.
  virtual int Run();

  CWnd* m_pMainWnd = nullptr;
  // The arguments after the program's name, joined by single blanks ("" when none).
  const char* m_lpCmdLine = "";
  // The show state the program was started with (SW_SHOWNORMAL unless the
  // environment says otherwise).
  int m_nCmdShow = SW_SHOWNORMAL;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// Brings up the platform (display, resources already registered), runs the
// application object's InitInstance and message loop, and returns the exit
// code. Also turns SIGTERM, SIGHUP and the session manager's end-of-session
// request into WM_ENDSESSION (TRUE) for the main window, on the main thread.
// In a Wayland session the windows go through XWayland unless QT_QPA_PLATFORM
// says otherwise (a line on standard error says so), since frame windows
// place themselves.
int FrameworkMain(int argc, char** argv);
