// Process-wide state of the tray icons' pictures beside the status record:
// the loaded notice icons and the failed-fax icon's current picture. The main
// tray icon's picture and counters are in status/status_record.h. Main thread
// only.
#pragma once

#include "services/framework.h"

// The failed-fax icon's picture chosen on the last blink (221 or 222, 0
// before the first) and its loaded icon; CheckFailedJobs loads it too.
extern UINT g_nFailedIconId;
extern HICON g_hFailedIcon;
// The loaded new-fax icon.
extern HICON g_hInboxIcon;
