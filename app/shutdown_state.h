// Process-wide state of the close: the two wait boxes and their texts, made
// by BeginShutdown and ended by Shutdown. Main thread.
#pragma once

#include "services/framework.h"
#include "services/wndaid.h"

// The plain wait box, 0 when none is open.
extern WAITHANDLE g_hWaitMessage;
// The wait box with the "Shutdown immediately" button, 0 when none is open.
extern WAITHANDLE g_hWaitButtonMessage;
// The texts of the wait boxes; null outside a shutdown. A shutdown under
// way is known by g_pWaitText.
extern CString* g_pWaitText;
extern CString* g_pWaitButtonText;
extern CString* g_pWaitCaption;
