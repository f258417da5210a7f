// The status decision of a refresh from literal device data: its order of
// tests and tie-breaks, which reads it makes and skips, the activity decode;
// and the reset, the activity setters and the hardware notice's once per
// stretch.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "status/status_model.h"
#include "tests/status/fake_vrn.h"

namespace {

constexpr VRNID kDevice = 5;
constexpr int kNone = kNoActivity;

// The defaults describe a decision that recorded nothing: no severity, not idle, no activity, page
// 1. A bare Expected{} is therefore a real expectation, used where the activity word holds only
// bits that the job kind does not take, such as 0x04 under JOBKIND_PRINT.
struct Expected {
  BOOL bWarning = FALSE;
  BOOL bAttention = FALSE;
  int nStatusCode = SC_NONE;
  int nOpenTray = 0;
  BOOL bIdle = FALSE;
  BOOL bDownloading = FALSE;
  int nKind = kNone;
  int nSubKind = 0;
  VRNID nJobId = 0;
  // Starts at 1 and not 0 because the decision also gives page 1 when the scan page reads as 0 or
  // cannot be read.
  long nCurrentPage = 1;
};

struct DecisionCase {
  const char* name;
  BOOL bAttached;
  std::int32_t nModel;
  int nJobKind;
  // An item left out of this list cannot be read, which differs from an item listed with 0. A fax
  // case with {1033, 0x08} alone fails to read its job id and expects SC_MODEM_ERROR; with {1040,
  // 52} added it expects job 52.
  std::vector<std::pair<std::uint32_t, std::int32_t>> items;  // instance 0
  // Cassette instance and state (no state: its read fails); nullopt: the
  // cassettes cannot be listed.
  std::optional<std::vector<std::pair<std::uint32_t, std::optional<std::int32_t>>>> cassettes;
  Expected expected;
  std::vector<std::string> notMade;  // device calls the decision must not make
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DecisionCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.name; }

// The two severities are separate flags and may both be set: printer bit 0x01 together with open
// cassette 0 expects both, under the cassette's code and not the jam's. Trays count from 1 and
// cassette instances from 0, so open instance 2 is expected as tray 3.
Expected Severe(BOOL warning, BOOL attention, int code, int openTray = 0) {
  Expected e;
  e.bWarning = warning;
  e.bAttention = attention;
  e.nStatusCode = code;
  e.nOpenTray = openTray;
  return e;
}
Expected Warning(int code) { return Severe(TRUE, FALSE, code); }
Expected Attention(int code) { return Severe(FALSE, TRUE, code); }
Expected Idle() {
  Expected e;
  e.bIdle = TRUE;
  return e;
}
// Expected when the activity word is exactly 0x80. With another bit beside it, as in 0x81 or
// 0x180, the activity of that other bit is expected instead.
Expected Downloading() {
  Expected e;
  e.bDownloading = TRUE;
  return e;
}
// A sub-kind has a meaning only together with its kind. Print bits 0x01, 0x02 and 0x40 give 7, 8
// and 5; scan bits 0x10 and 0x20 give 2 and 3; fax bits 0x04, 0x08 and 0x100 give 3, 2 and 4. So 2
// is a device scan under JOBKIND_SCAN but a received fax under JOBKIND_FAX.
Expected Job(int kind, int subKind, VRNID job, long page = 1) {
  Expected e;
  e.nKind = kind;
  e.nSubKind = subKind;
  e.nJobId = job;
  e.nCurrentPage = page;
  return e;
}

// A listing that succeeds and is empty. It is not the same as std::nullopt, where the listing
// itself fails.
const std::vector<std::pair<std::uint32_t, std::optional<std::int32_t>>> kNoCassettes{};

class DecisionTest : public ::testing::TestWithParam<DecisionCase> {};

// Loads the fake device from the case, runs one decision and compares the findings field by field.
// The checks are EXPECTs, so one run shows every field that differs, and the call log is looked at
// last, when the decision has made its reads.
TEST_P(DecisionTest, DecidesInItsOrderAndReadsOnlyWhatItNeeds) {
  const DecisionCase& c = GetParam();
  // The fake's values and log outlast a test, so without this an item set by an earlier case would
  // be readable in one that means it to fail.
  fakevrn::Reset();
  for (const auto& [item, value] : c.items) fakevrn::SetDeviceInt(item, value);
  // For std::nullopt no instances are set at all, and the listing fails. An empty list still goes
  // through SetCassetteInstances, so that the listing succeeds with no cassette in it.
  if (c.cassettes) {
    std::vector<std::uint32_t> instances;
    for (const auto& [instance, state] : *c.cassettes) {
      instances.push_back(instance);
      // A cassette without a state is still listed, but no value is stored for it, so the decision
      // finds the cassette and then fails to read its state.
      if (state) fakevrn::SetDeviceInt(DD_CASSETTE_STATE.nItem, *state, instance);
    }
    fakevrn::SetCassetteInstances(instances);
  }
  VrnDeviceItems items(kDevice);
  const StatusFindings f = DecideDeviceStatus(DeviceFacts{c.bAttached, c.nModel, c.nJobKind}, items);

  const Expected& e = c.expected;
  EXPECT_EQ(f.bWarning, e.bWarning);
  EXPECT_EQ(f.bAttention, e.bAttention);
  EXPECT_EQ(f.nStatusCode, e.nStatusCode);
  EXPECT_EQ(f.nOpenTray, e.nOpenTray);
  EXPECT_EQ(f.bIdle, e.bIdle);
  EXPECT_EQ(f.bDownloading, e.bDownloading);
  EXPECT_EQ(f.activity.nKind, e.nKind);
  EXPECT_EQ(f.activity.nSubKind, e.nSubKind);
  EXPECT_EQ(f.activity.nJobId, e.nJobId);
  EXPECT_EQ(f.nCurrentPage, e.nCurrentPage);
  // Findings alone cannot show a needless read: a scanner jam gives the same result whether or not
  // the printer bits are read after it. The log shows that the decision stopped there.
  for (const std::string& call : c.notMade) EXPECT_FALSE(fakevrn::Logged(call)) << call;
}

// Items: 6503 scanner state, 1036 printer bits, 1033 activity word, job ids
// 1037/1038/1044 print, 1041/1042 scan, 1039/1040/1049 fax, 1409 scan page.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecisionTest,
    ::testing::Values(
        DecisionCase{"NotAttached", FALSE, 10, JOBKIND_PRINT, {{1033, 0}}, kNoCassettes,
                     Warning(SC_DEVICE_UNAVAILABLE), {"read 6503", "read 1036", "read 1033", "attributes 1034"}},
        DecisionCase{"IncompatibleModelReadsNothingElse", TRUE, 1, JOBKIND_PRINT, {{6503, 5}, {1036, 2}, {1033, 1}},
                     kNoCassettes, Warning(SC_INCOMPATIBLE_DEVICE),
                     {"read 6503", "read 1036", "read 1033", "attributes 1034"}},
        DecisionCase{"ScannerJamStopsBeforePrinterBitsAndCassettes", TRUE, 10, JOBKIND_PRINT,
                     {{6503, 4}, {1036, 0x01}}, std::vector<std::pair<std::uint32_t, std::optional<std::int32_t>>>{
                                                   {0, 3}},
                     Warning(SC_SCANNER_JAM), {"read 1036", "attributes 1034", "read 1033"}},
        DecisionCase{"ScannerCoverOpen", TRUE, 10, JOBKIND_PRINT, {{6503, 5}}, kNoCassettes,
                     Attention(SC_SCANNER_COVER_OPEN), {"read 1036"}},
        DecisionCase{"ScannerDeviceError", TRUE, 10, JOBKIND_PRINT, {{6503, 6}}, kNoCassettes,
                     Warning(SC_DEVICE_ERROR), {"read 1036"}},
        DecisionCase{"OtherScannerStateGivesNothing", TRUE, 10, JOBKIND_PRINT, {{6503, 3}, {1036, 0}, {1033, 0}},
                     kNoCassettes, Idle(), {}},
        DecisionCase{"UnreadableScannerStateGivesNothing", TRUE, 10, JOBKIND_PRINT, {{1036, 0x40}}, kNoCassettes,
                     Attention(SC_PAPER_OUT), {"read 1033"}},
        DecisionCase{"CoverBitBeforePaperBit", TRUE, 10, JOBKIND_PRINT, {{1036, 0x42}}, kNoCassettes,
                     Attention(SC_PRINTER_COVER_OPEN), {}},
        DecisionCase{"PrinterJamFirstOfAll", TRUE, 10, JOBKIND_PRINT, {{1036, 0x7F}}, kNoCassettes,
                     Warning(SC_PRINTER_JAM), {}},
        DecisionCase{"ScannerJamBitBeforeCover", TRUE, 10, JOBKIND_PRINT, {{1036, 0x12}}, kNoCassettes,
                     Warning(SC_SCANNER_JAM), {}},
        DecisionCase{"ScannerCoverBitBeforeInk", TRUE, 10, JOBKIND_PRINT, {{1036, 0x2C}}, kNoCassettes,
                     Attention(SC_SCANNER_COVER_OPEN), {}},
        DecisionCase{"InkBitBeforeCartridge", TRUE, 10, JOBKIND_PRINT, {{1036, 0x0C}}, kNoCassettes,
                     Attention(SC_INK_LOW), {}},
        DecisionCase{"CartridgeBit", TRUE, 10, JOBKIND_PRINT, {{1036, 0x08}}, kNoCassettes,
                     Attention(SC_CHECK_CARTRIDGE), {}},
        DecisionCase{"OtherPrinterBitsGiveNothing", TRUE, 10, JOBKIND_PRINT, {{1036, 0x80}, {1033, 0}}, kNoCassettes,
                     Idle(), {}},
        DecisionCase{"OpenCassetteJoinsAPrinterJam", TRUE, 10, JOBKIND_PRINT, {{1036, 0x01}},
                     std::vector<std::pair<std::uint32_t, std::optional<std::int32_t>>>{{0, 3}},
                     Severe(TRUE, TRUE, SC_CASSETTE_OPEN, 1), {"read 1033"}},
        DecisionCase{"LastOpenCassetteWins", TRUE, 10, JOBKIND_PRINT, {},
                     std::vector<std::pair<std::uint32_t, std::optional<std::int32_t>>>{{0, 3}, {1, 1}, {2, 3}},
                     Severe(FALSE, TRUE, SC_CASSETTE_OPEN, 3), {}},
        DecisionCase{"UnreadableCassetteStateGivesNothing", TRUE, 10, JOBKIND_PRINT, {{1033, 0}},
                     std::vector<std::pair<std::uint32_t, std::optional<std::int32_t>>>{{4, std::nullopt}}, Idle(),
                     {}},
        DecisionCase{"UnlistableCassettesGiveNothing", TRUE, 10, JOBKIND_PRINT, {{1033, 0}}, std::nullopt, Idle(),
                     {"release"}},
        DecisionCase{"UnreadableActivityIsIdle", TRUE, 10, JOBKIND_PRINT, {}, kNoCassettes, Idle(), {}},
        DecisionCase{"ActivityZeroIsIdle", TRUE, 10, JOBKIND_PRINT, {{1033, 0}}, kNoCassettes, Idle(), {}},
        DecisionCase{"ExactlyEightyIsDownloading", TRUE, 10, JOBKIND_PRINT, {{1033, 0x80}}, kNoCassettes,
                     Downloading(), {}},
        DecisionCase{"EightyOneIsPrinting", TRUE, 10, JOBKIND_PRINT, {{1033, 0x81}, {1037, 42}}, kNoCassettes,
                     Job(JOBKIND_PRINT, 7, 42), {}},
        DecisionCase{"PrintKindHidesTheScanBit", TRUE, 10, JOBKIND_PRINT, {{1033, 0x11}, {1037, 42}, {1041, 9}},
                     kNoCassettes, Job(JOBKIND_PRINT, 7, 42), {"read 1041"}},
        DecisionCase{"SecondPrintBit", TRUE, 10, JOBKIND_PRINT, {{1033, 0x02}, {1038, 43}}, kNoCassettes,
                     Job(JOBKIND_PRINT, 8, 43), {}},
        DecisionCase{"ThirdPrintBit", TRUE, 10, JOBKIND_PRINT, {{1033, 0x40}, {1044, 44}}, kNoCassettes,
                     Job(JOBKIND_PRINT, 5, 44), {}},
        DecisionCase{"SendingBeforeReceiving", TRUE, 10, JOBKIND_FAX, {{1033, 0x0C}, {1039, 51}, {1040, 52}},
                     kNoCassettes, Job(JOBKIND_FAX, 3, 51), {"read 1040"}},
        DecisionCase{"Receiving", TRUE, 10, JOBKIND_FAX, {{1033, 0x08}, {1040, 52}}, kNoCassettes,
                     Job(JOBKIND_FAX, 2, 52), {}},
        DecisionCase{"PhoningWithTheDownloadBit", TRUE, 10, JOBKIND_FAX, {{1033, 0x180}, {1049, 53}}, kNoCassettes,
                     Job(JOBKIND_FAX, 4, 53), {}},
        DecisionCase{"UnreadableFaxJobIsAModemError", TRUE, 10, JOBKIND_FAX, {{1033, 0x08}}, kNoCassettes,
                     Warning(SC_MODEM_ERROR), {}},
        DecisionCase{"UnreadablePrintJobIsAPrinterError", TRUE, 10, JOBKIND_PRINT, {{1033, 0x01}}, kNoCassettes,
                     Warning(SC_PRINTER_ERROR), {}},
        DecisionCase{"UnreadableScanJobIsADeviceErrorAndNoPageRead", TRUE, 10, JOBKIND_SCAN, {{1033, 0x10}},
                     kNoCassettes, Warning(SC_DEVICE_ERROR), {"read 1409"}},
        DecisionCase{"DeviceScanWithItsPage", TRUE, 10, JOBKIND_SCAN, {{1033, 0x10}, {1041, 61}, {1409, 3}},
                     kNoCassettes, Job(JOBKIND_SCAN, 2, 61, 3), {}},
        DecisionCase{"HostScanPageZeroShowsOne", TRUE, 10, JOBKIND_SCAN, {{1033, 0x20}, {1042, 62}, {1409, 0}},
                     kNoCassettes, Job(JOBKIND_SCAN, 3, 62, 1), {}},
        DecisionCase{"UnreadableScanPageShowsOne", TRUE, 10, JOBKIND_SCAN, {{1033, 0x30}, {1041, 61}},
                     kNoCassettes, Job(JOBKIND_SCAN, 2, 61, 1), {"read 1042"}},
        DecisionCase{"BitsOfNoKindRecordNothing", TRUE, 10, JOBKIND_PRINT, {{1033, 0x200}}, kNoCassettes,
                     Expected{}, {}},
        DecisionCase{"FaxBitsUnderPrintKindRecordNothing", TRUE, 10, JOBKIND_PRINT, {{1033, 0x04}, {1039, 51}},
                     kNoCassettes, Expected{}, {"read 1039"}}),
    [](const ::testing::TestParamInfo<DecisionCase>& param) { return std::string(param.param.name); });

// Each value is chosen to let the decision go on to its next test, so one run passes through the
// whole sequence: scanner, printer bits, cassettes, activity word, job id, page. A condition at
// any of the early steps would cut the log short.
TEST(DecisionReads, FollowTheOrderOfTheTests) {
  fakevrn::Reset();
  fakevrn::SetDeviceInt(6503, 0);
  fakevrn::SetDeviceInt(1036, 0);
  fakevrn::SetCassetteInstances(std::vector<std::uint32_t>{0, 1});
  // State 1 is not open (3 is), so neither cassette ends the decision before the activity word.
  fakevrn::SetDeviceInt(1034, 1, 0);
  fakevrn::SetDeviceInt(1034, 1, 1);
  // Under JOBKIND_SCAN bit 0x20 takes its job id from 1042 and not from 1041, and the page 1409 is
  // read only after that id was found.
  fakevrn::SetDeviceInt(1033, 0x20);
  fakevrn::SetDeviceInt(1042, 62);
  fakevrn::SetDeviceInt(1409, 4);
  VrnDeviceItems items(kDevice);
  DecideDeviceStatus(DeviceFacts{TRUE, 11, JOBKIND_SCAN}, items);
  // The whole log is compared, so an additional read fails the test as much as a missing or
  // misplaced one. Instance 0 is logged without a suffix and instance 1 as "#1". The release
  // stands after the last cassette and before the activity word, so the listing is not held during
  // the job reads.
  EXPECT_EQ(fakevrn::DeviceLog(),
            (std::vector<std::string>{"read 6503", "read 1036", "attributes 1034", "attribute 0", "read 1034",
                                      "attribute 1", "read 1034#1", "release", "read 1033", "read 1042",
                                      "read 1409"}));
}

// A job server that does not answer is the status: the device is not read,
// and nothing of a job is taken from what it said before.
TEST(DecisionReads, AServerThatDoesNotAnswerIsTheWholeDecision) {
  // The device is given a readable print job, 40. If the decision looked at the device at all, it
  // would have an activity to report, and the checks below would notice.
  fakevrn::Reset();
  fakevrn::SetDeviceInt(1033, 0x01);
  fakevrn::SetDeviceInt(1037, 40);
  VrnDeviceItems items(kDevice);
  // The fourth fact says that the job server is not answering. It has to win over an attached
  // device and a compatible model, both of which are given here.
  const StatusFindings f = DecideDeviceStatus(DeviceFacts{TRUE, 10, JOBKIND_PRINT, TRUE}, items);
  EXPECT_TRUE(f.bWarning);
  EXPECT_FALSE(f.bAttention);
  EXPECT_EQ(f.nStatusCode, SC_SERVER_NOT_RESPONDING);
  EXPECT_FALSE(f.bIdle);
  EXPECT_EQ(f.activity.nKind, kNoActivity);
  // An empty log is the strongest form of the check: not even the first read, the scanner state,
  // may be tried.
  EXPECT_TRUE(fakevrn::DeviceLog().empty());
}

// An attribute that cannot be read names no cassette: it is skipped rather
// than taken as cassette 0.
TEST(DecisionReads, AnUnreadableAttributeNamesNoCassette) {
  // Cassette 0 is open (state 3) and cassette 2 is not (state 1), while the attribute at position
  // 0 cannot be read. Were the failed attribute taken as instance 0, the state 3 would be found
  // and attention raised; skipping it leaves the device idle.
  fakevrn::Reset();
  fakevrn::SetDeviceInt(1033, 0);
  fakevrn::SetCassetteInstances(std::vector<std::uint32_t>{0, 2});
  fakevrn::SetDeviceInt(1034, 3, 0);
  fakevrn::SetDeviceInt(1034, 1, 2);
  fakevrn::FailAttributeAt(0);
  VrnDeviceItems items(kDevice);
  const StatusFindings f = DecideDeviceStatus(DeviceFacts{TRUE, 10, JOBKIND_PRINT}, items);
  EXPECT_FALSE(f.bAttention);
  EXPECT_TRUE(f.bIdle);
  // A read of instance 0 is logged without a suffix, so this shows that its state was not asked
  // for, and not merely that the answer was ignored.
  EXPECT_FALSE(fakevrn::Logged("read 1034"));
}

// ---- The supplies' condition bits ----

DeviceSupply Supply(const char* type, std::int32_t level, std::int32_t low, std::int32_t high) {
  // The name is the same for every supply, since the cases differ only in type and levels.
  // Value-initialising first leaves no member undefined that a case does not set.
  DeviceSupply supply{};
  CopyBounded(supply.szName, "Supply");
  CopyBounded(supply.szType, type);
  supply.nLevel = level;
  supply.nLow = low;
  supply.nHigh = high;
  return supply;
}

// The printer's own word of its ink comes first; the supplies tell the rest:
// below the low level is ink low, empty (or a full waste box) is the
// cartridge, an unknown level and a nearly full waste box are neither.
struct SupplyCase {
  // The printer's bits and the supplies are given apart because the decision weighs them apart.
  // supplyBits is what the supplies alone must yield, and code is the outcome once the printer's
  // own bits have had their say.
  const char* name;
  std::int32_t printerBits;
  std::vector<DeviceSupply> supplies;
  std::uint32_t supplyBits;
  int code;  // Attention with this code, SC_NONE: idle
};

class SupplyDecisionTest : public ::testing::TestWithParam<SupplyCase> {};

// Checks two steps in turn: the bits computed from the supplies, then the decision that is handed
// these bits. A failure in the first check points to the supply rules, one only in the later
// checks to the order of the decision.
TEST_P(SupplyDecisionTest, SetsTheInkBitsThePrinterDoesNotSay) {
  const SupplyCase& c = GetParam();
  DeviceSupplies found{};
  for (const DeviceSupply& supply : c.supplies) found.supply[found.nCount++] = supply;
  EXPECT_EQ(SupplyConditionBits(found), c.supplyBits);
  fakevrn::Reset();
  fakevrn::SetDeviceInt(1036, c.printerBits);
  // An activity word of 0 makes idle the outcome whenever no condition is found. The scanner state
  // and the cassettes are left unset; unreadable, they add no condition of their own.
  fakevrn::SetDeviceInt(1033, 0);
  VrnDeviceItems items(kDevice);
  DeviceFacts facts{TRUE, 10, JOBKIND_PRINT};
  // Set by name after the aggregate, which gives only the first three facts; the job server fact
  // keeps its default.
  facts.nSupplyBits = SupplyConditionBits(found);
  const StatusFindings f = DecideDeviceStatus(facts, items);
  EXPECT_EQ(f.nStatusCode, c.code);
  // Attention and idle exclude each other here: each case ends either with a code and attention or
  // with SC_NONE and idle.
  EXPECT_EQ(f.bAttention, c.code != SC_NONE);
  EXPECT_EQ(f.bIdle, c.code == SC_NONE);
}

// With low at 10, a level of 8 gives 0x04 and a level of 10 gives nothing. Level 0 gives 0x08
// alone, although it is also below low. Waste counts the other way: 95 of 100 is nothing, 100 of
// 100 is 0x08, and both spellings of the type count as waste. Printer bit 0x08 with supply bit
// 0x04 stays SC_CHECK_CARTRIDGE; merged into 0x0C they would give SC_INK_LOW, so the two sets must
// not simply be joined.
INSTANTIATE_TEST_SUITE_P(
    Table, SupplyDecisionTest,
    ::testing::Values(
        SupplyCase{"AllWell", 0, {Supply("toner-cartridge", 50, 10, 100)}, 0, SC_NONE},
        SupplyCase{"BelowLow", 0, {Supply("toner-cartridge", 8, 10, 100), Supply("toner", 50, 10, 100)}, 0x04,
                   SC_INK_LOW},
        SupplyCase{"AtLowIsNotBelow", 0, {Supply("toner", 10, 10, 100)}, 0, SC_NONE},
        SupplyCase{"Empty", 0, {Supply("ink-cartridge", 0, 5, 100)}, 0x08, SC_CHECK_CARTRIDGE},
        SupplyCase{"UnknownIsNeitherLowNorEmpty", 0, {Supply("toner", -2, 10, 100), Supply("toner", -3, 10, 100)},
                   0, SC_NONE},
        SupplyCase{"NearlyFullWasteIsNoInk", 0, {Supply("waste-toner", 95, 0, 100)}, 0, SC_NONE},
        SupplyCase{"FullWasteIsTheCartridge", 0, {Supply("wasteToner", 100, 0, 100)}, 0x08, SC_CHECK_CARTRIDGE},
        SupplyCase{"ThePrintersCartridgeBitStays", 0x08, {Supply("toner", 8, 10, 100)}, 0x04, SC_CHECK_CARTRIDGE},
        SupplyCase{"ThePrintersOtherBitsComeFirst", 0x40, {Supply("toner", 8, 10, 100)}, 0x04, SC_PAPER_OUT}),
    [](const ::testing::TestParamInfo<SupplyCase>& param) { return std::string(param.param.name); });

// ---- Reset and setters ----

class RecordTest : public ::testing::Test {
 protected:
  // Every flag starts raised, so a flag that the reset forgets is still TRUE afterwards and is
  // noticed.
  void SetUp() override { SetAll(TRUE); }
  static void SetAll(BOOL on) {
    for (BOOL* flag : kFlags) *flag = on;
  }
  // Pointers to the global flags themselves, so the loops read and write the live status record. A
  // new status flag must be added here, or neither the reset nor the setter tests will look at it.
  static inline BOOL* const kFlags[] = {&g_bWarning,  &g_bAttention, &g_bIdle,     &g_bDownloading, &g_bDeviceScan,
                                        &g_bHostScan, &g_bPrinting1, &g_bPrinting2, &g_bPrinting3,  &g_bSending,
                                        &g_bReceiving, &g_bPhoning};
};

// Gives each field a value that differs from its reset value, resets, and then checks both halves:
// what must be cleared and what must survive. The lock is already held by the caller when
// ResetStatus runs.
TEST_F(RecordTest, ResetClearsStatusAndKeepsJobAndTexts) {
  std::lock_guard lock(g_statusLock);
  // Lowered first, because the reset is expected to raise it; left at TRUE, the check below would
  // prove nothing.
  g_bReloadIcon = FALSE;
  g_nCurrentPage = 7;
  g_nStatusCode = SC_PAPER_OUT;
  // From here to the frame count the fields describe the job, the tray, the new faxes and the
  // shown text. The reset must leave them alone, so each gets a recognisable value.
  g_nTotalPages = 9;
  std::strcpy(g_szJobName, "Report");
  g_nOpenTray = 2;
  g_bNewFax = TRUE;
  g_nJobKind = JOBKIND_FAX;
  g_strStatusLine1 = "one";
  g_nPictureFrameCount = 7;
  CMonitorWnd::ResetStatus();
  for (BOOL* flag : kFlags) EXPECT_FALSE(*flag);
  EXPECT_TRUE(g_bReloadIcon);
  // The page goes back to 1 and not to 0, the same start value that the decision uses.
  EXPECT_EQ(g_nCurrentPage, 1);
  EXPECT_EQ(g_nStatusCode, SC_NONE);
  EXPECT_EQ(g_nTotalPages, 9);
  EXPECT_STREQ(g_szJobName, "Report");
  EXPECT_EQ(g_nOpenTray, 2);
  EXPECT_TRUE(g_bNewFax);
  EXPECT_EQ(g_nJobKind, JOBKIND_FAX);
  EXPECT_STREQ(g_strStatusLine1, "one");
  EXPECT_EQ(g_nPictureFrameCount, 7);
}

struct SetterCase {
  int nKind;
  int nSubKind;
  BOOL* pFlag;  // null: the sub-kind sets nothing
};

// This suite has no name generator, so its tests are only numbered; the text printed here tells
// which kind and sub-kind failed.
void PrintTo(const SetterCase& c, std::ostream* out) {
  *out << "kind " << c.nKind << " sub-kind " << c.nSubKind;
}

// RecordTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class SetterTest : public RecordTest, public ::testing::WithParamInterface<SetterCase> {};

// Runs the setter three times from different starting records: all flags down, attention up, and
// all activities up without a severity.
TEST_P(SetterTest, SetsItsFlagOnlyWithoutSeverity) {
  std::lock_guard lock(g_statusLock);
  // SetUp raised every flag, severities included, and under a severity the setter would do
  // nothing.
  SetAll(FALSE);
  SetJobActivity(GetParam().nKind, GetParam().nSubKind);
  // Each flag must be TRUE exactly if it is the one named by the case. With a null pFlag no flag
  // matches, so all of them must have stayed FALSE.
  for (BOOL* flag : kFlags) EXPECT_EQ(*flag, flag == GetParam().pFlag) << (flag - kFlags[0]);

  SetAll(FALSE);
  // One severity is enough to hold the activity back; the same call that raised the flag above
  // must now leave it down.
  g_bAttention = TRUE;
  SetJobActivity(GetParam().nKind, GetParam().nSubKind);
  if (GetParam().pFlag) {
    EXPECT_FALSE(*GetParam().pFlag);
  }

  // The setters never clear a flag.
  SetAll(TRUE);
  // Both severities are lowered again so that the setter really acts. With one still up it would
  // return without a change, and the flags would stay raised for the wrong reason.
  g_bWarning = FALSE;
  g_bAttention = FALSE;
  SetJobActivity(GetParam().nKind, GetParam().nSubKind);
  for (BOOL* flag : kFlags) {
    // These two were lowered by hand just above, so they say nothing about the setter.
    if (flag != &g_bWarning && flag != &g_bAttention) {
      EXPECT_TRUE(*flag);
    }
  }
}

// The pairs are the ones the decision yields, plus one unknown sub-kind for each kind. Sub-kind 2
// shows why both numbers are needed: it is a device scan, a received fax, or nothing under print.
// Likewise 7 is a print flag but sets nothing under scan or fax.
INSTANTIATE_TEST_SUITE_P(Cases, SetterTest,
                         ::testing::Values(SetterCase{JOBKIND_SCAN, 2, &g_bDeviceScan},
                                           SetterCase{JOBKIND_SCAN, 3, &g_bHostScan},
                                           SetterCase{JOBKIND_SCAN, 7, nullptr},
                                           SetterCase{JOBKIND_PRINT, 7, &g_bPrinting1},
                                           SetterCase{JOBKIND_PRINT, 8, &g_bPrinting2},
                                           SetterCase{JOBKIND_PRINT, 5, &g_bPrinting3},
                                           SetterCase{JOBKIND_PRINT, 2, nullptr},
                                           SetterCase{JOBKIND_FAX, 2, &g_bReceiving},
                                           SetterCase{JOBKIND_FAX, 3, &g_bSending},
                                           SetterCase{JOBKIND_FAX, 4, &g_bPhoning},
                                           SetterCase{JOBKIND_FAX, 7, nullptr}));

TEST(UnavailableNotice, ShownOncePerStretch) {
  // The memory between refreshes. TakeUnavailableNotice updates it, so the same variable has to be
  // passed each time, as the loop below does.
  BOOL shown = FALSE;
  // A job server that does not answer says nothing about the device: the
  // stretch goes on through it.
  const std::vector<std::pair<int, bool>> refreshes = {
      {SC_DEVICE_UNAVAILABLE, true},     {SC_DEVICE_UNAVAILABLE, false}, {SC_NONE, false},
      {SC_DEVICE_UNAVAILABLE, true},     {SC_PAPER_OUT, false},           {SC_DEVICE_UNAVAILABLE, true},
      {SC_SERVER_NOT_RESPONDING, false}, {SC_DEVICE_UNAVAILABLE, false}};
  // The order of the rows matters, since each result depends on those before. SC_NONE and
  // SC_PAPER_OUT end a stretch, and the next unavailable refresh gives the notice again;
  // SC_SERVER_NOT_RESPONDING does not end it, so the last row stays silent.
  for (std::size_t i = 0; i < refreshes.size(); ++i) {
    EXPECT_EQ(TakeUnavailableNotice(refreshes[i].first, shown), refreshes[i].second) << "refresh " << i;
  }
}

}  // namespace
