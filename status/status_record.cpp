// Storage of the process-wide status record, each variable at its start value.
#include "status/status_record.h"

std::mutex g_statusLock;

BOOL g_bWarning = FALSE;
BOOL g_bAttention = FALSE;
// With both severity flags clear at the start, code 0 does not report an open scanner cover; a
// code counts only beside a severity flag.
int g_nStatusCode = SC_SCANNER_COVER_OPEN;
int g_nOpenTray = 0;
// Starting as idle gives a composition made before the first refresh a text to show instead of
// leaving both lines empty.
BOOL g_bIdle = TRUE;
BOOL g_bDownloading = FALSE;
BOOL g_bDeviceScan = FALSE;
BOOL g_bHostScan = FALSE;
BOOL g_bPrinting1 = FALSE;
BOOL g_bPrinting2 = FALSE;
BOOL g_bPrinting3 = FALSE;
BOOL g_bSending = FALSE;
BOOL g_bReceiving = FALSE;
BOOL g_bPhoning = FALSE;
long g_nCurrentPage = 1;
long g_nTotalPages = 0;
char g_szJobName[kJobNameLength + 1] = {};
int g_nJobKind = JOBKIND_PRINT;
BOOL g_bNewFax = FALSE;
BOOL g_bInitializing = TRUE;
BOOL g_bUnavailableNoticeShown = FALSE;
BOOL g_bReloadIcon = TRUE;
CString g_strStatusLine1;
CString g_strStatusLine2;
int g_nPictureFrameCount = 0;

UINT g_nTrayIconId = 0;
HICON g_hTrayIcon = 0;
int g_nTrayFrame = 0;
int g_nFailedIconFrame = 0;
