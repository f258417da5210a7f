// The status lines and frame counts composed from literal records: every
// activity, the precedence between them, every condition text with its
// prefix, the two notice timers, and what is left unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/monitor_wnd.h"
#include "res/resources.h"
#include "status/status_record.h"
#include "status/status_texts.h"

namespace {

// Registers the resources once, before the first test of the program runs, so that the composed
// texts can be compared with their real wording.
class TextEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RegisterResources(KestravonResources()); }
};
// The registration happens while this variable is initialised, before the tests are run; the
// variable itself is not used again. GoogleTest takes ownership of the environment, so it must not
// be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TextEnvironment);

// The neutral start of each case: no flag, no code and no tray, but names and a page. nTotalPages
// stays 0, which is why a case that does not set it can expect "Page 1 of 0".
StatusView BaseView() {
  StatusView view{};
  view.nCurrentPage = 1;
  view.szJobName = "Report";
  view.szDeviceName = "KV-200";
  view.szPhoneNumber = "555-0100";
  return view;
}

struct TextCase {
  const char* name;
  // Changes only what the case is about, on top of BaseView.
  std::function<void(StatusView&)> set;
  // False means that the composition leaves the shown lines alone; line1 and line2 of the case are
  // then not compared.
  bool bLinesSet;
  const char* line1;
  const char* line2;
  int nFrames;  // -1: unchanged
  // 0 where no timer is to be started.
  UINT_PTR nTimer;
};

// Prints the name, since the function member of a case has no readable form.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ComposeTest : public ::testing::TestWithParam<TextCase> {};

// Composes from a view made afresh for each case, so no flag carries over from one to the next.
TEST_P(ComposeTest, LinesFramesAndTimer) {
  const TextCase& c = GetParam();
  StatusView view = BaseView();
  c.set(view);
  const StatusComposition composition = status_text::ComposeStatusText(view);
  EXPECT_EQ(composition.bLinesSet, c.bLinesSet);
  if (c.bLinesSet) {
    EXPECT_EQ(composition.strLine1.str(), c.line1);
    EXPECT_EQ(composition.strLine2.str(), c.line2);
  }
  // Checked even when no lines were set, because the frame count is decided separately: a severity
  // without a code sets 2 frames and no text.
  EXPECT_EQ(composition.nFrameCount, c.nFrames);
  EXPECT_EQ(composition.nNoticeTimer, c.nTimer);
}

// Together the rows fix the precedence: an activity goes before a severity, a severity before
// downloading, and downloading before idle. The frame count follows the winner: 7 for scanning,
// printing, sending and receiving, 2 for a severity or new faxes, 1 for idle, downloading and
// phoning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeTest,
    ::testing::Values(
        TextCase{"Idle", [](StatusView& v) { v.bIdle = TRUE; }, true, "Idle...  ", "", 1, 0},
        TextCase{"IdleWithNewFaxes",
                 [](StatusView& v) {
                   v.bIdle = TRUE;
                   // The new fax flag changes the idle line and raises its frames from 1 to 2.
                   v.bNewFax = TRUE;
                 },
                 true, "New fax(es) received in InBox...", "", 2, 0},
        TextCase{"Downloading", [](StatusView& v) { v.bDownloading = TRUE; }, true, "Downloading user settings...", "",
                 1, 0},
        TextCase{"HostScanPage3",
                 [](StatusView& v) {
                   v.bHostScan = TRUE;
                   v.nCurrentPage = 3;
                 },
                 true, "Host initiated scanning...", "Page 3", 7, 0},
        TextCase{"DeviceScan", [](StatusView& v) { v.bDeviceScan = TRUE; }, true, "Device initiate scanning...",
                 "Page 1", 7, 0},
        TextCase{"PrintingPage2Of5",
                 [](StatusView& v) {
                   v.bPrinting1 = TRUE;
                   v.nCurrentPage = 2;
                   v.nTotalPages = 5;
                 },
                 true, "Printing... Report", "Page 2 of 5", 7, 0},
        TextCase{"PrintingSecondKind",
                 [](StatusView& v) {
                   v.bPrinting2 = TRUE;
                   // The second print flag gives the same wording as the first; only the third
                   // leaves the page count out.
                   v.nTotalPages = 4;
                 },
                 true, "Printing... Report", "Page 1 of 4", 7, 0},
        TextCase{"PrintingWithoutPageCount", [](StatusView& v) { v.bPrinting3 = TRUE; }, true, "Printing... Report",
                 " ", 7, 0},
        TextCase{"Sending",
                 [](StatusView& v) {
                   v.bSending = TRUE;
                   v.nTotalPages = 3;
                 },
                 true, "Sending  Report", "Page 1 of 3", 7, 0},
        TextCase{"ReceivingWithoutName", [](StatusView& v) { v.bReceiving = TRUE; }, true, "Receiving...  ", "Page 1",
                 7, 0},
        TextCase{"PhoningNameWithoutBlank", [](StatusView& v) { v.bPhoning = TRUE; }, true, "Phoning...Report",
                 "Phone Number: 555-0100", 1, 0},
        TextCase{"HostScanBeforePrinting",
                 [](StatusView& v) {
                   // With both flags up the scan wins, and the second line is the scan's "Page 1"
                   // and not the print's "Page 1 of 0".
                   v.bHostScan = TRUE;
                   v.bPrinting1 = TRUE;
                 },
                 true, "Host initiated scanning...", "Page 1", 7, 0},
        TextCase{"PrintingWithoutCountBeforeWithCount",
                 [](StatusView& v) {
                   // The third print flag is looked at before the first, so the second line is a
                   // single blank instead of a page count.
                   v.bPrinting1 = TRUE;
                   v.bPrinting3 = TRUE;
                 },
                 true, "Printing... Report", " ", 7, 0},
        TextCase{"ActivityOverIdle",
                 [](StatusView& v) {
                   // No total is set, so the second line reads "Page 1 of 0": sending shows the
                   // total as it stands and has no special form for 0.
                   v.bIdle = TRUE;
                   v.bSending = TRUE;
                 },
                 true, "Sending  Report", "Page 1 of 0", 7, 0},
        TextCase{"DownloadingOverIdle",
                 [](StatusView& v) {
                   v.bIdle = TRUE;
                   v.bDownloading = TRUE;
                 },
                 true, "Downloading user settings...", "", 1, 0},
        TextCase{"SeverityOverIdle",
                 [](StatusView& v) {
                   v.bIdle = TRUE;
                   v.bAttention = TRUE;
                   v.nStatusCode = SC_PAPER_OUT;
                 },
                 true, "Attention:  Printer is out of paper.", "Please add paper and press RESUME button.", 2, 0},
        TextCase{"SeverityOverDownloading",
                 [](StatusView& v) {
                   v.bDownloading = TRUE;
                   v.bWarning = TRUE;
                   v.nStatusCode = SC_CASSETTE_OPEN;
                   // The cassette text puts this number into its first line, so a case with
                   // SC_CASSETTE_OPEN has to set it.
                   v.nOpenTray = 1;
                 },
                 true, "Warning:  Tray number 1 - Cassette is open.", "Please check.", 2, 0},
        TextCase{"SeverityWithoutCodeKeepsTheIdleLine",
                 [](StatusView& v) {
                   // A severity without a code has no text of its own. The idle line stays, but
                   // the severity still decides the frames: 2 and not 1.
                   v.bIdle = TRUE;
                   v.bWarning = TRUE;
                   v.nStatusCode = SC_NONE;
                 },
                 true, "Idle...  ", "", 2, 0},
        TextCase{"ActivityOverSeverity",
                 [](StatusView& v) {
                   // SetJobActivity raises no activity under a severity, but the composer must
                   // still choose when it finds both. The activity wins in the lines and in the
                   // frames.
                   v.bPrinting1 = TRUE;
                   v.nTotalPages = 3;
                   v.bAttention = TRUE;
                   v.nStatusCode = SC_PAPER_OUT;
                 },
                 true, "Printing... Report", "Page 1 of 3", 7, 0},
        TextCase{"PaperOut",
                 [](StatusView& v) {
                   v.bAttention = TRUE;
                   v.nStatusCode = SC_PAPER_OUT;
                 },
                 true, "Attention:  Printer is out of paper.", "Please add paper and press RESUME button.", 2, 0},
        TextCase{"BothSeveritiesShowWarning",
                 [](StatusView& v) {
                   // The decision can raise both severities, for a printer jam with an open
                   // cassette. Only one prefix is shown, and it is the warning's.
                   v.bAttention = TRUE;
                   v.bWarning = TRUE;
                   v.nStatusCode = SC_CASSETTE_OPEN;
                   v.nOpenTray = 2;
                 },
                 true, "Warning:  Tray number 2 - Cassette is open.", "Please check.", 2, 0},
        TextCase{"IncompatibleDeviceHasNoPrefix",
                 [](StatusView& v) {
                   // This condition names the device instead of carrying a prefix, so the Warning
                   // flag shows only in the frame count.
                   v.bWarning = TRUE;
                   v.nStatusCode = SC_INCOMPATIBLE_DEVICE;
                 },
                 true, "Attached to: KV-200.", "Incompatible device. Device off-line", 2, 0},
        TextCase{"FaxFailedStartsItsTimer",
                 [](StatusView& v) {
                   // The failed fax's line takes in the job name, and the composition asks for the
                   // timer of this notice. The composer only returns the timer's id.
                   v.bAttention = TRUE;
                   v.nStatusCode = SC_FAX_FAILED;
                 },
                 true, "Attention:  Fax Report failed.", "See Send Fax Manager.", 2, IDT_FAX_FAILED},
        TextCase{"PrinterBusyStartsItsTimer",
                 [](StatusView& v) {
                   v.bAttention = TRUE;
                   v.nStatusCode = SC_PRINTER_BUSY;
                 },
                 true, "Attention:  Printer is busy.", "Please check.", 2, IDT_PRINTER_BUSY},
        TextCase{"SeverityWithoutCodeOnlyChangesFrames",
                 [](StatusView& v) {
                   // The same severity without a code as above, but without idle: now no line is
                   // set at all, and the lines on screen would stay.
                   v.bWarning = TRUE;
                   v.nStatusCode = SC_NONE;
                 },
                 false, "", "", 2, 0},
        TextCase{"NothingRecordedChangesNothing", [](StatusView&) {}, false, "", "", -1, 0},
        TextCase{"PercentInAJobNameStays",
                 [](StatusView& v) {
                   v.bPrinting1 = TRUE;
                   // A job name is data and must never be read as a format. "%d" and "%s" have to
                   // come out unchanged.
                   v.szJobName = "50%d off %s";
                   v.nTotalPages = 1;
                 },
                 true, "Printing... 50%d off %s", "Page 1 of 1", 7, 0},
        TextCase{"PercentInAFailedFaxName",
                 [](StatusView& v) {
                   v.bAttention = TRUE;
                   v.nStatusCode = SC_FAX_FAILED;
                   // The condition texts insert the name by a path of their own, so the same rule
                   // is checked there with a name that is nothing but a format mark.
                   v.szJobName = "%s";
                 },
                 true, "Attention:  Fax %s failed.", "See Send Fax Manager.", 2, IDT_FAX_FAILED},
        TextCase{"EmptyJobName",
                 [](StatusView& v) {
                   v.bPrinting3 = TRUE;
                   // An empty name leaves the prefix with its trailing blank; the line is neither
                   // trimmed nor dropped.
                   v.szJobName = "";
                 },
                 true, "Printing... ", " ", 7, 0}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

// Every condition code's two texts, with the Attention prefix.
TEST(ConditionTexts, EveryCodeHasItsTexts) {
  // first is the text without its prefix, which the loop puts in front.
  struct Row {
    int code;
    const char* first;
    const char* second;
  };
  // SC_INCOMPATIBLE_DEVICE is not among the rows because its line has no prefix; the cases above
  // cover it. Trailing blanks, as in "Device unavailable. ", belong to the texts and are compared
  // too.
  const Row rows[] = {
      {SC_SCANNER_COVER_OPEN, "Scanner cover is open.", "Please close the cover."},
      {SC_SCANNER_NOT_READY, "Scanner is not ready.", "Please check."},
      {SC_NO_DOCUMENT, "There is no document...", "Please place document on scanner for scan."},
      {SC_DOCUMENT_TOO_LONG, "Document is too long.", "Please check."},
      {SC_SCANNER_JAM, "Scanner paper jam.", "Please check."},
      {SC_SCANNER_MEDIUM_ERROR, "Scanner medium error.", "Please check."},
      {SC_SCANNER_MEMORY_FULL, "Scanner memory full.", "Please check."},
      {SC_DEVICE_ERROR, "Device error.", "Please check."},
      {SC_CHECK_CARTRIDGE, "Please check printer cartridge, ", "and/or close cover."},
      {SC_PRINTER_COVER_OPEN, "Printer cover is open.", "Please close the cover."},
      {SC_PRINTER_NOT_READY, "Printer is not ready.", "Please check."},
      {SC_PAPER_OUT, "Printer is out of paper.", "Please add paper and press RESUME button."},
      {SC_INK_LOW, "Toner/ink level is low.", "Please replace the cartridge."},
      {SC_WRONG_PAPER_SIZE, "Incorrect size paper is used.", "Please use correct size paper."},
      {SC_PRINTER_MEDIUM_ERROR, "Printer medium error.", "Please check."},
      {SC_OUTPUT_TRAY_FULL, "Printer output tray is full.", "Please empty the output tray."},
      {SC_PRINTER_JAM, "Printer paper jam.", "Please check."},
      {SC_PRINTER_MEMORY_FULL, "Printer memory full.", "Please check."},
      {SC_PRINTER_BUSY, "Printer is busy.", "Please check."},
      {SC_PRINTER_ERROR, "Printer error.", "Please check."},
      {SC_MODEM_NOT_READY, "Modem is not ready.", "Please check."},
      {SC_MODEM_MEMORY_FULL, "Modem memory is full.", "Please check."},
      {SC_PAGE_TOO_LONG, "Page is too long for fax transmission.", "Please check."},
      {SC_MODEM_ERROR, "Modem error.", "Please check."},
      {SC_FAX_FAILED, "Fax Report failed.", "See Send Fax Manager."},
      {SC_CASSETTE_OPEN, "Tray number 1 - Cassette is open.", "Please check."},
      {SC_DEVICE_UNAVAILABLE, "Device unavailable. ", "Please check."},
      {SC_SERVER_NOT_RESPONDING, "The job server is not responding.", "Trying to reconnect..."},
  };
  for (const Row& row : rows) {
    StatusView view = BaseView();
    // The prefix follows the flag and not the code: SC_PRINTER_JAM, which the decision raises as a
    // warning, reads "Attention:" here.
    view.bAttention = TRUE;
    view.nStatusCode = row.code;
    // Only the cassette row shows this number; the failed fax row takes "Report" from BaseView.
    view.nOpenTray = 1;
    // Called directly, without the choice between activity, severity and idle, so a failure here
    // lies in the texts alone.
    const StatusComposition composition = status_text::ComposeConditionText(view);
    EXPECT_EQ(composition.strLine1.str(), std::string("Attention:  ") + row.first) << row.code;
    EXPECT_EQ(composition.strLine2.str(), row.second) << row.code;
    EXPECT_EQ(composition.nFrameCount, 2) << row.code;
  }
}

// Applies three compositions one after another to the same record: frames only, nothing, and lines
// only. Each step starts from what the one before left.
TEST(ApplyComposition, LeavesWhatWasNotComposed) {
  std::lock_guard lock(g_statusLock);
  g_strStatusLine1 = "before 1";
  g_strStatusLine2 = "before 2";
  g_nPictureFrameCount = 7;
  StatusComposition frames;
  frames.nFrameCount = 2;
  ApplyStatusComposition(frames);
  EXPECT_STREQ(g_strStatusLine1, "before 1");
  EXPECT_STREQ(g_strStatusLine2, "before 2");
  EXPECT_EQ(g_nPictureFrameCount, 2);
  // A default composition must change nothing, so the 2 frames of the previous step have to
  // remain.
  ApplyStatusComposition(StatusComposition{});
  EXPECT_EQ(g_nPictureFrameCount, 2);
  StatusComposition lines;
  lines.bLinesSet = true;
  // Only the first line is given. The lines are applied as a pair, so the second becomes empty and
  // "before 2" does not stay beside the new text.
  lines.strLine1 = "after";
  ApplyStatusComposition(lines);
  EXPECT_STREQ(g_strStatusLine1, "after");
  EXPECT_STREQ(g_strStatusLine2, "");
}

}  // namespace
