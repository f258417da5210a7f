// The process-wide device status record and the status text lines, shared by
// the main window and the job monitor threads, with the one status lock that
// guards them.
//
// Threads and the lock: the main window writes the record on the main thread
// (refresh, event handlers); up to three job monitor threads write it while a
// job runs. Every write of a variable of the record, of the text lines or of
// the frame count holds g_statusLock, and so does every read made off the
// main thread or of a variable that a monitor writes (the painting and the
// tray tick read the lines and flags under it). A holder of the lock never
// waits for another thread and never runs a message loop (no message box),
// so a monitor taking it never waits for long.
#pragma once

#include <mutex>

#include "services/framework.h"

// Condition codes. The severity (g_bWarning, g_bAttention) is not part of the
// code; a code means something only while a severity flag is set.
enum StatusCode : int {
  SC_SCANNER_COVER_OPEN = 0,
  SC_SCANNER_NOT_READY = 1,
  SC_NO_DOCUMENT = 2,
  SC_DOCUMENT_TOO_LONG = 3,
  SC_SCANNER_JAM = 4,
  SC_SCANNER_MEDIUM_ERROR = 5,
  SC_SCANNER_MEMORY_FULL = 6,
  SC_DEVICE_ERROR = 7,
  SC_CHECK_CARTRIDGE = 8,
  SC_PRINTER_COVER_OPEN = 9,
  SC_PRINTER_NOT_READY = 10,
  SC_PAPER_OUT = 11,
  SC_INK_LOW = 12,
  SC_WRONG_PAPER_SIZE = 13,
  SC_PRINTER_MEDIUM_ERROR = 14,
  SC_OUTPUT_TRAY_FULL = 15,
  SC_PRINTER_JAM = 16,
  SC_PRINTER_MEMORY_FULL = 17,
  SC_PRINTER_BUSY = 18,
  SC_PRINTER_ERROR = 19,
  SC_MODEM_NOT_READY = 20,
  SC_MODEM_MEMORY_FULL = 21,
  SC_PAGE_TOO_LONG = 22,
  SC_MODEM_ERROR = 23,
  SC_FAX_FAILED = 24,
  SC_CASSETTE_OPEN = 25,
  SC_DEVICE_UNAVAILABLE = 26,
  SC_INCOMPATIBLE_DEVICE = 27,
  SC_NONE = 28,  // the value after a reset
  // The job server does not answer (Warning); the device is not read then.
  SC_SERVER_NOT_RESPONDING = 29,
};

// Activity family of the device at the last device event (g_nJobKind); also
// the index of the job monitor kinds.
constexpr int JOBKIND_PRINT = 0;
constexpr int JOBKIND_SCAN = 1;
constexpr int JOBKIND_FAX = 2;
constexpr int kJobKindCount = 3;

// Longest job name the status shows; g_szJobName holds it with its zero.
constexpr int kJobNameLength = 24;

// The one status lock (see the top of this file).
extern std::mutex g_statusLock;

// ---- The record (DeviceStatus) ----
// Severity.
extern BOOL g_bWarning;
extern BOOL g_bAttention;
extern int g_nStatusCode;  // a StatusCode; SC_NONE after a reset
// 1-based number of the cassette reported open (SC_CASSETTE_OPEN).
extern int g_nOpenTray;
// Activity; recorded only while no severity flag is set.
extern BOOL g_bIdle;
extern BOOL g_bDownloading;
extern BOOL g_bDeviceScan;
extern BOOL g_bHostScan;
extern BOOL g_bPrinting1;  // activity bit 0x01
extern BOOL g_bPrinting2;  // activity bit 0x02
extern BOOL g_bPrinting3;  // activity bit 0x40, shown without page count
extern BOOL g_bSending;
extern BOOL g_bReceiving;
extern BOOL g_bPhoning;
// The running job: page (never below 1), total pages (never below 1 once
// set), name.
extern long g_nCurrentPage;
extern long g_nTotalPages;
extern char g_szJobName[kJobNameLength + 1];
// JOBKIND_PRINT, JOBKIND_SCAN or JOBKIND_FAX; written and read on the main
// thread only.
extern int g_nJobKind;
// New faxes wait in the user's received-fax folder.
extern BOOL g_bNewFax;
// Set from the start until the start-up has run its last step: the window
// then shows the one line "Initializing...".
extern BOOL g_bInitializing;
// The hardware notice was shown during the current stretch of
// SC_DEVICE_UNAVAILABLE; main thread only.
extern BOOL g_bUnavailableNoticeShown;
// The tray icon is to be reloaded at the next animation tick.
extern BOOL g_bReloadIcon;
// The two status text lines shown in the status window.
extern CString g_strStatusLine1;
extern CString g_strStatusLine2;
// Number of frames of the status picture for the current status (0 acts as 1).
extern int g_nPictureFrameCount;

// ---- Presentation state beside the record (not part of a reset) ----
// The main tray icon's current picture (resource number, 0 for none), its
// loaded icon and its tick counter; the failed-fax icon's tick counter.
// Main thread only.
extern UINT g_nTrayIconId;
extern HICON g_hTrayIcon;
extern int g_nTrayFrame;
extern int g_nFailedIconFrame;
