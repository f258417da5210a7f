// The process-wide device status record and the status text lines, shared by
// the main window and the job monitor threads.
#pragma once

#include "services/framework.h"

// The two status text lines shown in the status window.
extern CString g_strStatusLine1;
extern CString g_strStatusLine2;
// Set from the start until the start-up has run its last step: the window
// then shows the one line "Initializing...".
extern BOOL g_bInitializing;

// The main tray icon's current picture (resource number, 0 for none) and its
// loaded icon.
extern UINT g_nTrayIconId;
extern HICON g_hTrayIcon;

// Number of frames of the status picture for the current status (0 acts as 1).
extern int g_nPictureFrameCount;
