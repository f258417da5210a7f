// Storage of the status window's process-wide state.
#include "ui/window_state.h"

CRect g_rcBeforeMinimize;
BOOL g_bRightButtonDown = FALSE;
CDialog* g_pDeviceInfoDlg = nullptr;
CSuppliesDlg* g_pSuppliesDlg = nullptr;
