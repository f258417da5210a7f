// Composition of the status text lines: a table of activity texts and a table
// of condition texts, each row comparable line by line with the status rules,
// read by one small piece of logic each. Every text comes from the string
// table; job names are appended as they are, never used as a format.
#include "status/status_texts.h"

#include <iterator>

#include "app/monitor_wnd.h"
#include "res/resource_ids.h"
#include "status/status_record.h"

namespace {

// Returns by value, so a table text can stand directly in a concatenation or as the format of a
// Format call.
CString Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// ---- Activities ----

enum class SecondLine { kBlank, kPage, kPageOfTotal, kPhoneNumber };

struct ActivityText {
  // A pointer to member lets the constant table name a flag without having a view;
  // FirstActivitySet applies it to the view at hand.
  BOOL StatusView::*pFlag;
  int nFrames;
  UINT nLine1;
  // The name goes straight after the first text, so any space between them has to come from the
  // string resource itself.
  bool bAppendJobName;
  SecondLine line2;
};

// The first row whose flag is set decides.
constexpr ActivityText kActivityTexts[] = {
    {&StatusView::bHostScan, 7, IDS_HOST_SCANNING, false, SecondLine::kPage},
    {&StatusView::bDeviceScan, 7, IDS_DEVICE_SCANNING, false, SecondLine::kPage},
    {&StatusView::bPrinting3, 7, IDS_PRINTING, true, SecondLine::kBlank},
    {&StatusView::bPrinting1, 7, IDS_PRINTING, true, SecondLine::kPageOfTotal},
    {&StatusView::bPrinting2, 7, IDS_PRINTING, true, SecondLine::kPageOfTotal},
    {&StatusView::bSending, 7, IDS_SENDING, true, SecondLine::kPageOfTotal},
    {&StatusView::bReceiving, 7, IDS_RECEIVING, false, SecondLine::kPage},
    {&StatusView::bPhoning, 1, IDS_PHONING, true, SecondLine::kPhoneNumber},
};

// Marks both lines as set even when line2 is empty, so an empty second line erases the one shown
// before instead of leaving it in place.
StatusComposition Lines(int frames, CString line1, CString line2) {
  StatusComposition composition;
  composition.bLinesSet = true;
  composition.strLine1 = line1;
  composition.strLine2 = line2;
  composition.nFrameCount = frames;
  return composition;
}

// `above` with what it left unset taken from `below`.
StatusComposition Over(const StatusComposition& below, const StatusComposition& above) {
  // Starting from a copy of `above` also keeps its notice timer; a timer in `below` is not carried
  // over. Example: idle lines with 1 frame below, and no lines with 2 frames above, give the idle
  // lines with 2 frames.
  StatusComposition composition = above;
  if (!above.bLinesSet) {
    composition.bLinesSet = below.bLinesSet;
    composition.strLine1 = below.strLine1;
    composition.strLine2 = below.strLine2;
  }
  // A negative count means unset. A count of 0 is a value of its own and is not replaced.
  if (above.nFrameCount < 0) composition.nFrameCount = below.nFrameCount;
  return composition;
}

// The formats come from the string table, so their placeholders must agree in number, order and
// type with the arguments passed here; Format cannot check this. On page 2 of 5, kPageOfTotal
// passes 2 and then 5.
CString SecondLineText(SecondLine kind, const StatusView& view) {
  CString line;
  switch (kind) {
    case SecondLine::kBlank:
      return CString(" ");
    case SecondLine::kPage:
      line.Format(Text(IDS_PAGE), view.nCurrentPage);
      break;
    case SecondLine::kPageOfTotal:
      line.Format(Text(IDS_PAGE_OF_TOTAL), view.nCurrentPage, view.nTotalPages);
      break;
    case SecondLine::kPhoneNumber:
      line.Format(Text(IDS_PHONE_NUMBER), view.szPhoneNumber);
      break;
  }
  return line;
}

// Sets no notice timer: only condition rows carry one.
StatusComposition ComposeActivity(const ActivityText& row, const StatusView& view) {
  CString line1 = Text(row.nLine1);
  if (row.bAppendJobName) line1 += view.szJobName;
  return Lines(row.nFrames, line1, SecondLineText(row.line2, view));
}

// Table order settles several flags set at once: with bPrinting1 and bSending both set, the
// printing row is returned. A null result tells ComposeStatusText to go on to the conditions.
const ActivityText* FirstActivitySet(const StatusView& view) {
  for (const ActivityText& row : kActivityTexts) {
    if (view.*row.pFlag) return &row;
  }
  return nullptr;
}

// ---- Conditions ----

enum class Argument { kNone, kJobName, kOpenTray, kDeviceName };

struct ConditionText {
  int nCode;
  UINT nFirst;  // a format when the row has an argument
  // Must match the placeholder in nFirst, because FirstText picks the value to format by this
  // field alone.
  Argument argument;
  UINT nSecond;
  bool bPrefix;           // the severity's prefix goes before the first text
  UINT_PTR nNoticeTimer;  // one-shot timer started by each composition
};

// Rows are found by code, not by position, so their order is free, but a second row for the same
// code would never be reached.
constexpr ConditionText kConditionTexts[] = {
    {SC_SCANNER_COVER_OPEN, IDS_SCANNER_COVER_OPEN, Argument::kNone, IDS_CLOSE_COVER, true, 0},
    {SC_SCANNER_NOT_READY, IDS_SCANNER_NOT_READY, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_NO_DOCUMENT, IDS_NO_DOCUMENT, Argument::kNone, IDS_PLACE_DOCUMENT, true, 0},
    {SC_DOCUMENT_TOO_LONG, IDS_DOCUMENT_TOO_LONG, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_SCANNER_JAM, IDS_SCANNER_JAM, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_SCANNER_MEDIUM_ERROR, IDS_SCANNER_MEDIUM_ERROR, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_SCANNER_MEMORY_FULL, IDS_SCANNER_MEMORY_FULL, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_DEVICE_ERROR, IDS_DEVICE_ERROR, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_CHECK_CARTRIDGE, IDS_CHECK_CARTRIDGE, Argument::kNone, IDS_CHECK_CARTRIDGE_COVER, true, 0},
    {SC_PRINTER_COVER_OPEN, IDS_PRINTER_COVER_OPEN, Argument::kNone, IDS_CLOSE_COVER, true, 0},
    {SC_PRINTER_NOT_READY, IDS_PRINTER_NOT_READY, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_PAPER_OUT, IDS_PAPER_OUT, Argument::kNone, IDS_ADD_PAPER, true, 0},
    {SC_INK_LOW, IDS_INK_LOW, Argument::kNone, IDS_REPLACE_CARTRIDGE, true, 0},
    {SC_WRONG_PAPER_SIZE, IDS_WRONG_PAPER_SIZE, Argument::kNone, IDS_USE_CORRECT_PAPER, true, 0},
    {SC_PRINTER_MEDIUM_ERROR, IDS_PRINTER_MEDIUM_ERROR, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_OUTPUT_TRAY_FULL, IDS_OUTPUT_TRAY_FULL, Argument::kNone, IDS_EMPTY_OUTPUT_TRAY, true, 0},
    {SC_PRINTER_JAM, IDS_PRINTER_JAM, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_PRINTER_MEMORY_FULL, IDS_PRINTER_MEMORY_FULL, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_PRINTER_BUSY, IDS_PRINTER_BUSY, Argument::kNone, IDS_PLEASE_CHECK, true, IDT_PRINTER_BUSY},
    {SC_PRINTER_ERROR, IDS_PRINTER_ERROR, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_MODEM_NOT_READY, IDS_MODEM_NOT_READY, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_MODEM_MEMORY_FULL, IDS_MODEM_MEMORY_FULL, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_PAGE_TOO_LONG, IDS_PAGE_TOO_LONG, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_MODEM_ERROR, IDS_MODEM_ERROR, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_FAX_FAILED, IDS_FAX_FAILED, Argument::kJobName, IDS_SEE_FAX_MANAGER, true, IDT_FAX_FAILED},
    {SC_CASSETTE_OPEN, IDS_CASSETTE_OPEN, Argument::kOpenTray, IDS_PLEASE_CHECK, true, 0},
    {SC_DEVICE_UNAVAILABLE, IDS_DEVICE_UNAVAILABLE, Argument::kNone, IDS_PLEASE_CHECK, true, 0},
    {SC_INCOMPATIBLE_DEVICE, IDS_ATTACHED_TO, Argument::kDeviceName, IDS_INCOMPATIBLE_DEVICE, false, 0},
    {SC_SERVER_NOT_RESPONDING, IDS_SERVER_NOT_RESPONDING, Argument::kNone, IDS_TRYING_TO_RECONNECT, true, 0},
};
// Codes run from 0 to 29 and SC_NONE is 28, so 30 codes less one make 29 rows, which is SC_NONE +
// 1. Only the number of rows is compared, not their codes. A code added after 29 does not change
// the right side, so this expression has to change along with the new row.
static_assert(std::size(kConditionTexts) == SC_NONE + 1, "one row per condition code (all but SC_NONE)");

// A text without an argument skips Format, so a percent sign in it stays as written; in the other
// rows the text is a format and a literal percent sign must be doubled.
CString FirstText(const ConditionText& row, const StatusView& view) {
  CString text;
  switch (row.argument) {
    case Argument::kNone:
      text = Text(row.nFirst);
      break;
    case Argument::kJobName:
      text.Format(Text(row.nFirst), view.szJobName);
      break;
    case Argument::kOpenTray:
      text.Format(Text(row.nFirst), view.nOpenTray);
      break;
    case Argument::kDeviceName:
      text.Format(Text(row.nFirst), view.szDeviceName);
      break;
  }
  return text;
}

// Gives null for SC_NONE and for any value outside the table; ComposeConditionText then sets no
// lines.
const ConditionText* ConditionRow(int code) {
  for (const ConditionText& row : kConditionTexts) {
    if (row.nCode == code) return &row;
  }
  return nullptr;
}

}  // namespace

// Reads variables that job monitor threads also write, so the caller holds g_statusLock to get
// values that belong together.
StatusView CurrentStatusView(const char* deviceName, const char* phoneNumber) {
  // The values are matched by position with the members of StatusView. The flags share the type
  // BOOL, so two swapped ones would still compile and select the wrong text.
  return StatusView{g_bIdle,       g_bNewFax,      g_bDownloading,  g_bHostScan,     g_bDeviceScan,
                    g_bPrinting1,  g_bPrinting2,   g_bPrinting3,    g_bSending,      g_bReceiving,
                    g_bPhoning,    g_bWarning,     g_bAttention,    g_nStatusCode,   g_nOpenTray,
                    g_nCurrentPage, g_nTotalPages, g_szJobName,     deviceName,      phoneNumber};
}

namespace status_text {

// Each step overrides what the steps before it composed: idle, then
// downloading, then the first activity row. With no activity a recorded
// severity's condition texts override idle and downloading; a severity
// whose code has no texts changes only the frame count, so the idle or
// downloading line stays.
StatusComposition ComposeStatusText(const StatusView& view) {
  StatusComposition composition;
  if (view.bIdle) {
    // The empty second line is deliberate content: it clears a page or phone number left by an
    // earlier activity.
    composition = view.bNewFax ? Lines(2, Text(IDS_NEW_FAX_IN_INBOX), "") : Lines(1, Text(IDS_IDLE), "");
  }
  if (view.bDownloading) composition = Lines(1, Text(IDS_DOWNLOADING), "");
  // An activity returns before the severity is looked at, so with bPrinting1 and bWarning both set
  // the printing lines appear and no condition timer is requested.
  if (const ActivityText* row = FirstActivitySet(view)) return ComposeActivity(*row, view);
  // Example: idle with a Warning and SC_NONE keeps the idle line but takes 2 frames in place of 1.
  if (view.bAttention || view.bWarning) composition = Over(composition, ComposeConditionText(view));
  return composition;
}

// With both severity flags set the Warning prefix wins.
StatusComposition ComposeConditionText(const StatusView& view) {
  StatusComposition composition;
  CString prefix;
  if (view.bAttention) {
    composition.nFrameCount = 2;
    prefix = Text(IDS_ATTENTION);
  }
  // Not an else branch, since both flags can be set: a printer jam followed by an open cassette
  // leaves Warning and Attention with SC_CASSETTE_OPEN, which reads as the Warning prefix before
  // the cassette text.
  if (view.bWarning) {
    composition.nFrameCount = 2;
    prefix = Text(IDS_WARNING);
  }
  const ConditionText* row = ConditionRow(view.nStatusCode);
  // The frame count is already set here while the lines are not, which is what lets Over keep the
  // lines composed earlier.
  if (row == nullptr) return composition;
  composition.bLinesSet = true;
  // SC_INCOMPATIBLE_DEVICE is the row without a prefix: its first line carries the device name and
  // its second line the condition.
  composition.strLine1 = row->bPrefix ? prefix + FirstText(*row, view) : FirstText(*row, view);
  composition.strLine2 = Text(row->nSecond);
  composition.nNoticeTimer = row->nNoticeTimer;
  return composition;
}

}  // namespace status_text

// Writes the shared lines and frame count, so g_statusLock must be held. What the composition left
// unset keeps its previous value on screen.
void ApplyStatusComposition(const StatusComposition& composition) {
  if (composition.bLinesSet) {
    g_strStatusLine1 = composition.strLine1;
    g_strStatusLine2 = composition.strLine2;
  }
  if (composition.nFrameCount >= 0) g_nPictureFrameCount = composition.nFrameCount;
}

// Composes and stores the lines but only returns the timer id, leaving the start of the timer to
// the caller. The status lock must be held throughout.
UINT_PTR CMonitorWnd::ComposeStatusLines() {
  const StatusComposition composition =
      status_text::ComposeStatusText(CurrentStatusView(m_szDeviceName, m_szPhoneNumber));
  ApplyStatusComposition(composition);
  return composition.nNoticeTimer;
}

// RefreshStatusWith calls this with g_statusLock held. The mutex is not recursive, so taking it
// again in here or in the functions it calls would deadlock.
void CMonitorWnd::ComposeStatusText() { StartNoticeTimer(ComposeStatusLines()); }

// Starting a timer that runs replaces it, so the 5000 ms start again.
void CMonitorWnd::StartNoticeTimer(UINT_PTR timerId) {
  // Each composition that still finds the condition restarts the wait: composed at 0 ms and again
  // at 3000 ms, the timer is due at 8000 ms. An id of 0, as in the rows without a notice, starts
  // nothing.
  constexpr UINT kNoticeMs = 5000;
  if (timerId == IDT_FAX_FAILED) m_nFaxFailedTimer = SetTimer(IDT_FAX_FAILED, kNoticeMs);
  if (timerId == IDT_PRINTER_BUSY) m_nPrinterBusyTimer = SetTimer(IDT_PRINTER_BUSY, kNoticeMs);
}
