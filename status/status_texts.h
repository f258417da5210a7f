// The two status text lines and the status picture's frame count composed
// from the status record, as data tables read by one small composition.
//
// Threads: the composition itself is pure (any thread). Taking the view of
// the record and applying a composition happen with the status lock held.
#pragma once

#include "services/framework.h"

// What the composition reads: the record and two texts of the main window.
struct StatusView {
  BOOL bIdle;
  BOOL bNewFax;
  BOOL bDownloading;
  BOOL bHostScan;
  BOOL bDeviceScan;
  BOOL bPrinting1;
  BOOL bPrinting2;
  BOOL bPrinting3;
  BOOL bSending;
  BOOL bReceiving;
  BOOL bPhoning;
  BOOL bWarning;
  BOOL bAttention;
  int nStatusCode;
  int nOpenTray;
  long nCurrentPage;
  long nTotalPages;
  const char* szJobName;
  const char* szDeviceName;
  const char* szPhoneNumber;
};

// The record as it stands, with the device's name and the phone number of
// the running phone or fax job. Status lock held; the texts must stay valid
// while the view is used.
StatusView CurrentStatusView(const char* deviceName, const char* phoneNumber);

// What one composition decided. Lines and frame count that were not set keep
// their previous values.
struct StatusComposition {
  bool bLinesSet = false;
  CString strLine1;
  CString strLine2;
  int nFrameCount = -1;  // -1: unchanged
  // The one-shot notice timer to (re)start: IDT_FAX_FAILED, IDT_PRINTER_BUSY
  // or 0 for none.
  UINT_PTR nNoticeTimer = 0;
};

namespace status_text {

// The lines for the record: an activity decides, else a severity's condition,
// else downloading, else idle; with none of them nothing changes.
StatusComposition ComposeStatusText(const StatusView& view);
// The lines for the current condition code, with the severity's prefix.
StatusComposition ComposeConditionText(const StatusView& view);

}  // namespace status_text

// Writes the composition into g_strStatusLine1/2 and g_nPictureFrameCount.
// Status lock held.
void ApplyStatusComposition(const StatusComposition& composition);
