// A copy of the status record's flags, taken in one step under the status
// lock, for the main thread's readers: the painting and the animation tick.
#pragma once

#include <mutex>

#include "status/status_record.h"

struct StatusFlags {
  bool bInitializing = false;
  bool bIdle = false;
  bool bNewFax = false;
  bool bDownloading = false;
  bool bDeviceScan = false;
  bool bHostScan = false;
  bool bPrinting1 = false;
  bool bPrinting2 = false;
  bool bPrinting3 = false;
  bool bSending = false;
  bool bReceiving = false;
  bool bPhoning = false;
  bool bWarning = false;
  bool bAttention = false;
  int nStatusCode = SC_NONE;

  bool Scanning() const { return bDeviceScan || bHostScan; }
  bool Printing() const { return bPrinting1 || bPrinting2 || bPrinting3; }
};

// The flags as they stand; the caller holds g_statusLock.
inline StatusFlags CopyStatusFlags() {
  StatusFlags flags;
  flags.bInitializing = g_bInitializing != 0;
  flags.bIdle = g_bIdle != 0;
  flags.bNewFax = g_bNewFax != 0;
  flags.bDownloading = g_bDownloading != 0;
  flags.bDeviceScan = g_bDeviceScan != 0;
  flags.bHostScan = g_bHostScan != 0;
  flags.bPrinting1 = g_bPrinting1 != 0;
  flags.bPrinting2 = g_bPrinting2 != 0;
  flags.bPrinting3 = g_bPrinting3 != 0;
  flags.bSending = g_bSending != 0;
  flags.bReceiving = g_bReceiving != 0;
  flags.bPhoning = g_bPhoning != 0;
  flags.bWarning = g_bWarning != 0;
  flags.bAttention = g_bAttention != 0;
  flags.nStatusCode = g_nStatusCode;
  return flags;
}

// The flags as they stand; takes g_statusLock, which the caller must not hold.
inline StatusFlags ReadStatusFlags() {
  std::lock_guard lock(g_statusLock);
  return CopyStatusFlags();
}
