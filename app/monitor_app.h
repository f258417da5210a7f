// CMonitorApp: the application object. It decides whether this process is the
// first copy on the desktop and, if so, builds the one main window.
#pragma once

#include "services/framework.h"

class CMonitorApp : public CWinApp {
 public:
  CMonitorApp() : CWinApp(nullptr) {}
  BOOL InitInstance() override;
};

extern CMonitorApp theApp;
