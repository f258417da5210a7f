// Storage of the process-wide status record.
#include "status/status_record.h"

CString g_strStatusLine1;
CString g_strStatusLine2;
BOOL g_bInitializing = TRUE;
UINT g_nTrayIconId = 0;
HICON g_hTrayIcon = 0;
int g_nPictureFrameCount = 0;
