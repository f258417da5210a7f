// Process-wide state of the status window's behaviour.
#pragma once

#include "services/framework.h"

// The window rectangle at the last Minimize (empty until then).
extern CRect g_rcBeforeMinimize;
// The right button went down in the client area and has not come up yet.
extern BOOL g_bRightButtonDown;
// The open device information dialog, null when none is open. Closed by the
// device identity read when the device goes away, forgotten when the dialog
// reports that it closed. Main thread.
extern CDialog* g_pDeviceInfoDlg;

class CSuppliesDlg;
// The open Supplies view, null when none is open. It shows the supplies of
// each read while it is open; closed with the device information dialog.
// Main thread.
extern CSuppliesDlg* g_pSuppliesDlg;
