// The job monitors from scripted job reads: the readers and their condition
// tables, the judgement of a pass, and the monitor threads themselves (what
// they show, when they end, the shutdown flag, one live monitor per kind).
// Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/monitor_wnd.h"
#include "corsyn/clock.h"
#include "jobs/job_monitors.h"
#include "res/resources.h"
#include "status/status_model.h"
#include "status/status_texts.h"
#include "tests/corsyn/wait_for.h"
#include "tests/status/fake_vrn.h"

namespace {

using corsyn_test::WaitFor;
using fakevrn::JobPass;

// Runs once before the first test, so the resources are registered before any test compares a
// composed line.
class MonitorEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RegisterResources(KestravonResources()); }
};
// Initialising this pointer at namespace scope makes the registration happen before the tests are
// run. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MonitorEnvironment);

// Takes state and page first, unlike the field order of JobPass, because nearly every script sets
// these two. The fail flag stays false: a failed read is tested with a job that has no script.
JobPass Pass(std::int32_t state, std::int32_t page, std::int32_t total = 0, std::int32_t status = 0,
             const char* name = "Report", const char* phone = "") {
  JobPass pass;
  pass.state = state;
  pass.page = page;
  pass.total = total;
  pass.status = status;
  pass.name = name;
  pass.phone = phone;
  return pass;
}

// ---- Readers and condition tables ----

struct ConditionCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters and
  // digits.
  const char* name;
  int kind;
  std::int32_t status;
  std::int32_t state;
  int before;  // the condition of the previous pass
  int condition;
  BOOL warning;
  BOOL attention;
  int code;  // SC_NONE: nothing set
};

// GoogleTest finds this by argument type and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const ConditionCase& c, std::ostream* out) { *out << c.name; }

class ConditionTest : public ::testing::TestWithParam<ConditionCase> {};

// Takes one scripted read through the reader of the case's kind, then applies the resulting
// condition to a freshly reset status. This checks both steps, code to condition and condition to
// severity.
TEST_P(ConditionTest, StatusCodeGivesConditionAndSeverity) {
  const ConditionCase& c = GetParam();
  fakevrn::Reset();
  fakevrn::ScriptJob(9, {Pass(c.state, 1, 1, c.status)});
  JobReading reading;
  // The reader must find the earlier condition here, since it keeps it for a code it does not
  // know: a scan with code 16403 and condition 4 before stays at 4.
  reading.nCondition = c.before;
  const BOOL ok = c.kind == JOBKIND_SCAN ? ReadScanJob(9, reading)
                  : c.kind == JOBKIND_FAX ? ReadFaxJob(9, reading)
                                          : ReadPrintJob(9, reading);
  ASSERT_TRUE(ok);
  EXPECT_EQ(reading.nCondition, c.condition);
  // The reset, the change and the checks run under one lock, as the status globals are shared with
  // the monitor threads.
  std::lock_guard lock(g_statusLock);
  CMonitorWnd::ResetStatus();
  ApplyJobCondition(c.kind, reading.nCondition);
  EXPECT_EQ(g_bWarning, c.warning);
  EXPECT_EQ(g_bAttention, c.attention);
  EXPECT_EQ(g_nStatusCode, c.code);
}

// The same code means different things per kind: 32777 gives condition 2 for a scan, 4 for a print
// and 1 for a fax. State 2 counts for a fax only, and there it outranks the code: 32795 gives 5 in
// state 3 but 4 in state 2. An unknown code keeps the previous condition, while code 0 clears it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionTest,
    ::testing::Values(
        ConditionCase{"ScanNone", JOBKIND_SCAN, 0, 3, 0, 0, FALSE, FALSE, SC_NONE},
        ConditionCase{"ScanCover", JOBKIND_SCAN, 18, 3, 0, 1, FALSE, TRUE, SC_SCANNER_COVER_OPEN},
        ConditionCase{"ScanNotReady", JOBKIND_SCAN, 32777, 3, 0, 2, FALSE, TRUE, SC_SCANNER_NOT_READY},
        ConditionCase{"ScanJam", JOBKIND_SCAN, 16405, 3, 0, 4, TRUE, FALSE, SC_SCANNER_JAM},
        ConditionCase{"ScanTooLong", JOBKIND_SCAN, 25, 3, 0, 7, FALSE, TRUE, SC_DOCUMENT_TOO_LONG},
        ConditionCase{"ScanDeviceError", JOBKIND_SCAN, 32779, 3, 0, 8, TRUE, FALSE, SC_DEVICE_ERROR},
        ConditionCase{"ScanUnknownKeepsPrevious", JOBKIND_SCAN, 16403, 3, 4, 4, TRUE, FALSE, SC_SCANNER_JAM},
        ConditionCase{"PrintNotReady", JOBKIND_PRINT, 32785, 3, 0, 1, FALSE, TRUE, SC_PRINTER_NOT_READY},
        ConditionCase{"PrintCartridge", JOBKIND_PRINT, 18, 3, 0, 2, FALSE, TRUE, SC_CHECK_CARTRIDGE},
        ConditionCase{"PrintBusy", JOBKIND_PRINT, 32777, 3, 0, 4, FALSE, TRUE, SC_PRINTER_BUSY},
        ConditionCase{"PrintPaperOut", JOBKIND_PRINT, 16403, 3, 0, 5, FALSE, TRUE, SC_PAPER_OUT},
        ConditionCase{"PrintInkLow", JOBKIND_PRINT, 16404, 3, 0, 6, FALSE, TRUE, SC_INK_LOW},
        ConditionCase{"PrintJam", JOBKIND_PRINT, 16405, 3, 0, 7, TRUE, FALSE, SC_PRINTER_JAM},
        ConditionCase{"PrintPaperSize", JOBKIND_PRINT, 22, 3, 0, 8, FALSE, TRUE, SC_WRONG_PAPER_SIZE},
        ConditionCase{"PrintMemoryFull", JOBKIND_PRINT, 33, 3, 0, 11, TRUE, FALSE, SC_PRINTER_MEMORY_FULL},
        ConditionCase{"PrintError", JOBKIND_PRINT, 16408, 3, 0, 13, TRUE, FALSE, SC_PRINTER_ERROR},
        ConditionCase{"PrintUnknownFirstPassIsNone", JOBKIND_PRINT, 12345, 3, 0, 0, FALSE, FALSE, SC_NONE},
        ConditionCase{"PrintUnknownKeepsPrevious", JOBKIND_PRINT, -1, 3, 5, 5, FALSE, TRUE, SC_PAPER_OUT},
        ConditionCase{"PrintZeroClearsTheCondition", JOBKIND_PRINT, 0, 3, 5, 0, FALSE, FALSE, SC_NONE},
        ConditionCase{"FaxModemNotReady", JOBKIND_FAX, 32777, 3, 0, 1, FALSE, TRUE, SC_MODEM_NOT_READY},
        ConditionCase{"FaxMemoryFull", JOBKIND_FAX, 32799, 3, 0, 2, TRUE, FALSE, SC_MODEM_MEMORY_FULL},
        ConditionCase{"FaxPageTooLong", JOBKIND_FAX, 25, 3, 0, 3, TRUE, FALSE, SC_PAGE_TOO_LONG},
        ConditionCase{"FaxModemError", JOBKIND_FAX, 32795, 3, 0, 5, TRUE, FALSE, SC_MODEM_ERROR},
        ConditionCase{"FaxFailedWhateverTheCode", JOBKIND_FAX, 32795, 2, 0, 4, FALSE, TRUE, SC_FAX_FAILED},
        ConditionCase{"FaxFailedWithoutCode", JOBKIND_FAX, 0, 2, 0, 4, FALSE, TRUE, SC_FAX_FAILED},
        ConditionCase{"PrintFailedStateIsNoCondition", JOBKIND_PRINT, 0, 2, 0, 0, FALSE, FALSE, SC_NONE}),
    [](const ::testing::TestParamInfo<ConditionCase>& param) { return std::string(param.param.name); });

TEST(JobReaders, TakeLow16BitsAndTheFirst24CharactersAndTheNumber) {
  fakevrn::Reset();
  // The page 0x10005 keeps its low 16 bits, 5, and the total 0x2000A keeps 10. The name has 26
  // characters, so its last two are cut off.
  fakevrn::ScriptJob(9, {Pass(3, 0x10005, 0x2000A, 0, "A job name of thirty chars", "555-0100")});
  JobReading reading;
  ASSERT_TRUE(ReadFaxJob(9, reading));
  EXPECT_EQ(reading.nPage, 5);
  EXPECT_EQ(reading.nTotalPages, 10);
  EXPECT_STREQ(reading.szName, "A job name of thirty cha");
  EXPECT_STREQ(reading.szPhoneNumber, "555-0100");
  EXPECT_EQ(reading.nState, 3u);
}

// Job 9 has no script after the reset, so each read fails. The three readers share one reading, so
// a write by any of them to the checked fields would show.
TEST(JobReaders, AFailedReadWritesNothing) {
  fakevrn::Reset();
  JobReading reading;
  reading.nCondition = 5;
  reading.nPage = 7;
  std::strcpy(reading.szName, "kept");
  EXPECT_FALSE(ReadPrintJob(9, reading));
  EXPECT_FALSE(ReadScanJob(9, reading));
  EXPECT_FALSE(ReadFaxJob(9, reading));
  EXPECT_EQ(reading.nCondition, 5);
  EXPECT_EQ(reading.nPage, 7);
  EXPECT_STREQ(reading.szName, "kept");
}

TEST(JobReaders, APrintReadSendsFiveEntriesAndTheEnd) {
  fakevrn::Reset();
  fakevrn::ScriptJob(9, {Pass(3, 1)});
  JobReading reading;
  ASSERT_TRUE(ReadPrintJob(9, reading));
  const std::vector<fakevrn::JobRead> reads = fakevrn::JobReads();
  ASSERT_EQ(reads.size(), 1u);
  // The fake records the end entry with the rest, hence six for five items.
  EXPECT_EQ(reads[0].entries.size(), 6u);
}

// ---- One pass ----

struct Read {
  DWORD state;
  WORD page;
  int condition;
  bool show;
  bool end;
};

struct PassCase {
  const char* name;
  std::vector<Read> reads;
};

void PrintTo(const PassCase& c, std::ostream* out) { *out << c.name; }

class PassTest : public ::testing::TestWithParam<PassCase> {};

// Feeds the passes of a case in order to JudgeJobPass, without threads or library reads, and
// checks the verdict after each.
TEST_P(PassTest, ShowsChangesAndEndsOnItsStates) {
  // Lives across the whole case, because a pass is judged against the ones before it: the same
  // page is shown the first time and not the second.
  JobMonitorState state;
  int index = 0;
  for (const Read& read : GetParam().reads) {
    JobReading reading;
    reading.nState = read.state;
    reading.nPage = read.page;
    // The condition is handed over in the state and not in the reading, so the test sets it there
    // before each judgement.
    state.nCondition = read.condition;
    const PassVerdict verdict = JudgeJobPass(state, reading);
    EXPECT_EQ(verdict.bShow, read.show) << "read " << index;
    EXPECT_EQ(verdict.bEnd, read.end) << "read " << index;
    ++index;
  }
}

// State 0 ends a job only once another state was seen: after 3, 3 it ends the case, while from the
// start it goes on and page 2 is shown. States 1 and 4 end without showing, even on a new page.
// State 2 ends too, but is shown first. Otherwise a pass is shown when its page or condition
// differs from the previous one, so page 3 with condition 5 and then 0 is shown twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassTest,
    ::testing::Values(PassCase{"ThreeThreeZero",
                               {{3, 1, 0, true, false}, {3, 1, 0, false, false}, {0, 2, 0, false, true}}},
                      PassCase{"ZeroFromTheStartGoesOn",
                               {{0, 1, 0, true, false}, {0, 1, 0, false, false}, {0, 2, 0, true, false}}},
                      PassCase{"OneEndsUnshown", {{1, 1, 0, false, true}}},
                      PassCase{"FourEndsUnshown", {{3, 1, 0, true, false}, {4, 2, 0, false, true}}},
                      PassCase{"FailedShowsThenEnds", {{3, 1, 0, true, false}, {2, 1, 4, true, true}}},
                      PassCase{"FailedOnItsFirstPassIsShown", {{2, 1, 0, true, true}}},
                      PassCase{"PageZeroThenOneIsAChange", {{3, 0, 0, true, false}, {3, 1, 0, true, false}}},
                      PassCase{"ConditionChangeOnTheSamePage",
                               {{3, 3, 5, true, false}, {3, 3, 0, true, false}, {3, 3, 0, false, false}}}),
    [](const ::testing::TestParamInfo<PassCase>& param) { return std::string(param.param.name); });

// ---- The monitor threads ----

// The monitors' host: its own followed-job fields and phone number, the real
// composition, and a record of every composition and posted update.
class FakeHost final : public JobMonitorHost {
 public:
  // A copy of the status globals at one composition, since the next composition overwrites them.
  struct Shown {
    std::string line1;
    std::string line2;
    long page;
    long total;
  };

  // Nothing to attach to: Report starts the monitors with a null window.
  void Attach(CMonitorWnd*) override {}
  // Hands out the field itself, so the code under test can set and clear it. Whoever uses the
  // reference must hold g_statusLock, as Report does.
  VRNID& FollowedJob(int kind) override { return m_followed[kind]; }
  char* PhoneNumber() override { return m_szPhoneNumber; }
  // Must be called with g_statusLock held: it takes no lock itself, yet it writes the status
  // globals and m_shown, which the test reads under that lock. The returned timer is the
  // composition's notice timer, 0 when there is no notice to hold.
  UINT_PTR ComposeStatusLines() override {
    const StatusComposition composition =
        status_text::ComposeStatusText(CurrentStatusView("KV-200", m_szPhoneNumber));
    // Has to come before the record below, which copies the lines from the globals and not from
    // the composition.
    ApplyStatusComposition(composition);
    m_shown.push_back({g_strStatusLine1.str(), g_strStatusLine2.str(), g_nCurrentPage, g_nTotalPages});
    return composition.nNoticeTimer;
  }
  // The posts have their own mutex, so recording one does not depend on whether the caller holds
  // the status lock.
  void PostStatusChanged(UINT_PTR noticeTimer) override {
    std::lock_guard lock(m_postMutex);
    m_posts.push_back(noticeTimer);
  }

  // Read by the test, under the status lock.
  VRNID Followed(int kind) {
    std::lock_guard lock(g_statusLock);
    return m_followed[kind];
  }
  std::vector<Shown> ShownSoFar() {
    std::lock_guard lock(g_statusLock);
    return m_shown;
  }
  // The string is built while the lock is held, because a monitor may overwrite the buffer on its
  // next read.
  std::string Phone() {
    std::lock_guard lock(g_statusLock);
    return m_szPhoneNumber;
  }
  std::vector<UINT_PTR> Posts() {
    std::lock_guard lock(m_postMutex);
    return m_posts;
  }

 private:
  // By job kind; 0 means that no job of the kind is followed.
  VRNID m_followed[kJobKindCount] = {};
  char m_szPhoneNumber[kPhoneNumberSize] = {};
  std::vector<Shown> m_shown;
  std::mutex m_postMutex;
  std::vector<UINT_PTR> m_posts;
};

// A wait on a done semaphore long enough for any test machine (10 s real).
constexpr std::uint32_t kLongWaitMs = 10'000'000;

// Runs real monitor threads against the scripted reads and the fake host. A test scripts a job,
// reports it, waits for the monitor's end or for a number of reads, and then compares what was
// shown and posted.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevrn::Reset();
    std::lock_guard lock(g_statusLock);
    CMonitorWnd::ResetStatus();
    // Cleared so that a name or total left by an earlier test cannot pass for one this test's job
    // has set.
    g_szJobName[0] = '\0';
    g_nTotalPages = 0;
  }
  // Every monitor has ended before the host goes: the shutdown's wait runs
  // at real time here.
  void TearDown() override {
    // Set before the wait, because a job whose last answer is state 3 or 0 repeats it and its
    // monitor would not end by itself.
    g_bShuttingDown = TRUE;
    {
      // Under the fixture's scale of 0.001 the wait would shrink to a thousandth of its length.
      corsyn::ScopedTimeScale realTime(1.0);
      WaitForJobMonitors();
    }
    // Cleared only after the wait, and needed for the next test: no monitor starts while the flag
    // is set.
    g_bShuttingDown = FALSE;
  }
  // What a refresh does when the device names `job` of `kind`.
  void Report(int kind, int subKind, VRNID job) {
    std::lock_guard lock(g_statusLock);
    // StartMonitor is not given the job number, so it has to be in the kind's parameters before
    // the call.
    JobParamsOf(kind).nJobId = job;
    // A job already followed only has its activity set again; any other goes to StartMonitor,
    // which starts a thread or lets the live monitor take the job over.
    if (m_host.FollowedJob(kind) == job) {
      SetJobActivity(kind, subKind);
    } else {
      StartMonitor(kind, subKind, nullptr, &m_host);
    }
  }
  // Waits for the monitor's end; the signal is given back for the shutdown's
  // wait in TearDown.
  static bool Ended(SEMHANDLE done) {
    // A handle of 0 means there is no monitor to wait for. SemTake gives 0 when it got the
    // semaphore, so anything else is a wait that ran out.
    if (done == 0 || SemTake(done, kLongWaitMs) != 0) return false;
    SemSignal(done);
    return true;
  }

  FakeHost m_host;
  // A pause of 2000 ms lasts 2 ms.
  corsyn::ScopedTimeScale m_fastClock{0.001};
};

TEST_F(MonitorTest, PrintJobShowsEachPageAndEndsAtStateFour) {
  // Five reads, three shown: the second repeats page 1, and the last ends the job in state 4
  // without being shown.
  fakevrn::ScriptJob(11, {Pass(3, 1, 3), Pass(3, 1, 3), Pass(3, 2, 3), Pass(3, 3, 3), Pass(4, 3, 3)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 11);
  // Waiting for the end first makes the record final, so the exact counts below cannot change any
  // more.
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].line1, "Printing... Report");
  EXPECT_EQ(shown[0].line2, "Page 1 of 3");
  EXPECT_EQ(shown[1].line2, "Page 2 of 3");
  EXPECT_EQ(shown[2].line2, "Page 3 of 3");
  EXPECT_EQ(fakevrn::ReadCount(11), 5);
  EXPECT_EQ(m_host.Followed(JOBKIND_PRINT), 0u);
  // One post for each composition, all 0 because none of them carries a notice.
  EXPECT_EQ(m_host.Posts(), (std::vector<UINT_PTR>{0, 0, 0}));
}

TEST_F(MonitorTest, PaperOutStaysWhenTheJobReportsNoConditionAgain) {
  // Code 16403 gives condition 5 and code 0 takes it back to 0. That change makes the second pass
  // a shown one although the page is the same, but the text composed is still the paper-out
  // notice.
  fakevrn::ScriptJob(12, {Pass(3, 3, 10, 16403), Pass(3, 3, 10, 0), Pass(4, 3, 10)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 12);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 2u);
  for (const FakeHost::Shown& s : shown) {
    EXPECT_EQ(s.line1, "Attention:  Printer is out of paper.");
    EXPECT_EQ(s.line2, "Please add paper and press RESUME button.");
    EXPECT_EQ(s.page, 3);
    EXPECT_EQ(s.total, 10);
  }
  std::lock_guard lock(g_statusLock);
  EXPECT_STREQ(g_szJobName, "Report");
  EXPECT_FALSE(g_bPrinting1);
}

// A job's condition takes the place of the activity its earlier passes
// recorded, so its text (and a notice's hold) is shown while the job runs.
TEST_F(MonitorTest, AConditionAfterPrintedPagesReplacesThePrintingText) {
  // The first two passes record the printing activity; the third brings condition 5, which must
  // displace it in the text and clear g_bPrinting1.
  fakevrn::ScriptJob(40, {Pass(3, 1, 5), Pass(3, 2, 5), Pass(3, 3, 5, 16403), Pass(4, 3, 5)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 40);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].line1, "Printing... Report");
  EXPECT_EQ(shown[2].line1, "Attention:  Printer is out of paper.");
  std::lock_guard lock(g_statusLock);
  EXPECT_FALSE(g_bPrinting1);
}

TEST_F(MonitorTest, AFaxThatFailsAfterSendingShowsItsNotice) {
  // The job is first shown as sending and fails on its second read, so the notice has to replace
  // an activity text already recorded.
  fakevrn::ScriptJob(41, {Pass(3, 1, 2, 0, "Quote"), Pass(2, 2, 2, 0, "Quote")});
  Report(JOBKIND_FAX, SUBKIND_SENDING, 41);
  ASSERT_TRUE(Ended(g_semFaxJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].line1, "Sending  Quote");
  EXPECT_EQ(shown[1].line1, "Attention:  Fax Quote failed.");
  // The first composition has no notice and posts 0; the failure posts the timer that holds its
  // notice.
  EXPECT_EQ(m_host.Posts(), (std::vector<UINT_PTR>{0, IDT_FAX_FAILED}));
}

TEST_F(MonitorTest, AFailureAfterTheRefreshFoundTheDeviceIdleIsShown) {
  {
    std::lock_guard lock(g_statusLock);
    // Set before the monitor starts, so its notice has to win over an idle state already recorded.
    g_bIdle = TRUE;
  }
  fakevrn::ScriptJob(42, {Pass(2, 1, 1, 0, "Quote")});
  Report(JOBKIND_FAX, SUBKIND_SENDING, 42);
  ASSERT_TRUE(Ended(g_semFaxJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].line1, "Attention:  Fax Quote failed.");
}

TEST_F(MonitorTest, StateZeroAfterARunningStateEndsWithoutShowing) {
  // The last pass has a new page, yet it is not shown, because state 0 after state 3 ends the job.
  fakevrn::ScriptJob(13, {Pass(3, 1, 2), Pass(3, 1, 2), Pass(0, 2, 2)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 13);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  EXPECT_EQ(m_host.ShownSoFar().size(), 1u);
  EXPECT_EQ(fakevrn::ReadCount(13), 3);
}

TEST_F(MonitorTest, AJobInStateZeroIsFollowedOn) {
  // The single answer repeats without end. Five reads with one composition show that the monitor
  // goes on reading and stays quiet; TearDown ends it.
  fakevrn::ScriptJob(14, {Pass(0, 1, 2)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 14);
  ASSERT_TRUE(WaitFor([] { return fakevrn::ReadCount(14) >= 5; }));
  EXPECT_EQ(m_host.ShownSoFar().size(), 1u);
  EXPECT_EQ(m_host.Followed(JOBKIND_PRINT), 14u);
}

TEST_F(MonitorTest, AFailedFirstReadEndsQuietly) {
  // Job 15 has no script, so its first read fails. The monitor must end after that one read, show
  // and post nothing, and clear the followed job.
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 15);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  EXPECT_EQ(fakevrn::ReadCount(15), 1);
  EXPECT_TRUE(m_host.ShownSoFar().empty());
  EXPECT_TRUE(m_host.Posts().empty());
  EXPECT_EQ(m_host.Followed(JOBKIND_PRINT), 0u);
}

TEST_F(MonitorTest, AFailedFaxIsShownOnceAndAsksForItsHold) {
  // Here the failure comes on the first pass: it is shown although no pass preceded it, and the
  // monitor ends after that single read.
  fakevrn::ScriptJob(16, {Pass(2, 1, 1, 0, "Quote")});
  Report(JOBKIND_FAX, SUBKIND_SENDING, 16);
  ASSERT_TRUE(Ended(g_semFaxJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].line1, "Attention:  Fax Quote failed.");
  EXPECT_EQ(shown[0].line2, "See Send Fax Manager.");
  EXPECT_EQ(m_host.Posts(), (std::vector<UINT_PTR>{IDT_FAX_FAILED}));
  EXPECT_EQ(fakevrn::ReadCount(16), 1);
}

TEST_F(MonitorTest, APrinterBusyJobAsksForTheReread) {
  // Code 32777 is condition 4 for a print. Only the first pass is shown, so there is one post, and
  // the ending pass adds none.
  fakevrn::ScriptJob(17, {Pass(3, 1, 1, 32777), Pass(4, 1, 1)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 17);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  EXPECT_EQ(m_host.Posts(), (std::vector<UINT_PTR>{IDT_PRINTER_BUSY}));
}

TEST_F(MonitorTest, APhoneJobShowsItsNameAndNumber) {
  // The numbers differ so that the shown line can be traced to the first read and the kept number
  // to the last.
  fakevrn::ScriptJob(18, {Pass(3, 1, 1, 0, "Call", "555-0100"), Pass(4, 1, 1, 0, "Call", "555-0199")});
  Report(JOBKIND_FAX, SUBKIND_PHONING, 18);
  ASSERT_TRUE(Ended(g_semFaxJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].line1, "Phoning...Call");
  EXPECT_EQ(shown[0].line2, "Phone Number: 555-0100");
  // Every successful read keeps the number, the last one too.
  EXPECT_EQ(m_host.Phone(), "555-0199");
}

TEST_F(MonitorTest, PageAndTotalZeroShowAsOne) {
  // Page 0 and page 1 count as a change, so there are two compositions, although both lines read
  // the same.
  fakevrn::ScriptJob(19, {Pass(3, 0, 0), Pass(3, 1, 0), Pass(4, 1, 0)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_2, 19);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].line2, "Page 1 of 1");
  EXPECT_EQ(shown[1].line2, "Page 1 of 1");
}

TEST_F(MonitorTest, AScanShowsThePageTheRefreshRead) {
  {
    std::lock_guard lock(g_statusLock);
    // Stands for the page a refresh has read. The job's own pages 1 and 2 cause the two
    // compositions but must not replace the 5.
    g_nCurrentPage = 5;
  }
  fakevrn::ScriptJob(20, {Pass(3, 1), Pass(3, 2), Pass(4, 2)});
  Report(JOBKIND_SCAN, SUBKIND_HOST_SCAN, 20);
  ASSERT_TRUE(Ended(g_semScanJobDone));
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 2u);
  for (const FakeHost::Shown& s : shown) {
    EXPECT_EQ(s.line1, "Host initiated scanning...");
    EXPECT_EQ(s.line2, "Page 5");
  }
}

TEST_F(MonitorTest, TheSameJobReportedAgainStartsNoThread) {
  fakevrn::ScriptJob(21, {Pass(3, 1, 2)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 21);
  // The second report takes the path of an already followed job only if the field holds 21, so the
  // test makes sure of that first.
  ASSERT_TRUE(WaitFor([this] { return m_host.Followed(JOBKIND_PRINT) == 21; }));
  const THREADHANDLE thread = g_hPrintJobThread;
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 21);
  EXPECT_EQ(g_hPrintJobThread, thread);
  std::lock_guard lock(g_statusLock);
  EXPECT_TRUE(g_bPrinting1);
}

// A new job of a kind whose monitor still runs: the running monitor takes it
// over, afresh, on the same thread; no second monitor of the kind runs.
TEST_F(MonitorTest, ANewJobIsTakenOverByTheLiveMonitor) {
  fakevrn::ScriptJob(22, {Pass(3, 1, 9, 0, "First")});
  fakevrn::ScriptJob(23, {Pass(3, 1, 4, 0, "Second"), Pass(4, 1, 4)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 22);
  // A second read of job 22 means that its first pass has been judged and shown. The two
  // compositions expected below are therefore one for each job.
  ASSERT_TRUE(WaitFor([] { return fakevrn::ReadCount(22) >= 2; }));
  const THREADHANDLE thread = g_hPrintJobThread;
  const SEMHANDLE done = g_semPrintJobDone;
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_2, 23);
  EXPECT_EQ(g_hPrintJobThread, thread);
  EXPECT_EQ(g_semPrintJobDone, done);
  // Checked right after the report: the field already names the new job, before its monitor has to
  // have read it.
  EXPECT_EQ(m_host.Followed(JOBKIND_PRINT), 23u);
  ASSERT_TRUE(Ended(g_semPrintJobDone));

  const std::vector<fakevrn::JobRead> reads = fakevrn::JobReads();
  std::size_t lastFirst = 0;
  // Starts at the size, an index no read has, to mark that no read of job 23 has been found yet.
  std::size_t firstSecond = reads.size();
  for (std::size_t i = 0; i < reads.size(); ++i) {
    // One thread id for all reads shows that the live monitor took the job over.
    EXPECT_EQ(reads[i].thread, reads[0].thread) << "read " << i;
    if (reads[i].job == 22) lastFirst = i;
    if (reads[i].job == 23 && firstSecond == reads.size()) firstSecond = i;
  }
  // The last read of job 22 comes before the first of job 23, so the monitor does not go back to
  // the old job.
  EXPECT_LT(lastFirst, firstSecond);
  // The same page 1 of the new job is shown: the monitor started afresh.
  const std::vector<FakeHost::Shown> shown = m_host.ShownSoFar();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].line1, "Printing... Second");
  EXPECT_EQ(shown[1].line2, "Page 1 of 4");
  EXPECT_EQ(m_host.Followed(JOBKIND_PRINT), 0u);
  std::lock_guard lock(g_statusLock);
  // The activity is that of the new report's sub-kind, not of the one the monitor was started
  // with.
  EXPECT_TRUE(g_bPrinting2);
}

TEST_F(MonitorTest, AJobAfterTheMonitorEndedGetsANewThread) {
  // State 4 on the first read ends this monitor at once, so the next job finds none alive and
  // needs a thread of its own.
  fakevrn::ScriptJob(24, {Pass(4, 1)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 24);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  const THREADHANDLE first = g_hPrintJobThread;
  fakevrn::ScriptJob(25, {Pass(3, 1), Pass(4, 1)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 25);
  EXPECT_NE(g_hPrintJobThread, first);
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  EXPECT_EQ(fakevrn::ReadCount(25), 2);
}

TEST_F(MonitorTest, TheShutdownFlagEndsASleepingMonitorWithoutAnotherRead) {
  fakevrn::ScriptJob(26, {Pass(3, 1)});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 26);
  // Two reads show that the monitor is in its loop of reads and pauses when the flag is set.
  ASSERT_TRUE(WaitFor([] { return fakevrn::ReadCount(26) >= 2; }));
  g_bShuttingDown = TRUE;
  ASSERT_TRUE(Ended(g_semPrintJobDone));
  const int reads = fakevrn::ReadCount(26);
  // Signalled after its last read: the count is final, and the monitor left
  // the followed-job field alone once the shutdown had begun.
  EXPECT_EQ(m_host.Followed(JOBKIND_PRINT), 26u);
  EXPECT_EQ(fakevrn::ReadCount(26), reads);
}

TEST_F(MonitorTest, NoMonitorStartsOnceTheShutdownBegan) {
  fakevrn::ScriptJob(27, {Pass(3, 1)});
  // Set before the report, so StartMonitor itself has to refuse: the handle stays as it was and
  // the job is never read.
  g_bShuttingDown = TRUE;
  const THREADHANDLE before = g_hScanJobThread;
  Report(JOBKIND_SCAN, SUBKIND_DEVICE_SCAN, 27);
  EXPECT_EQ(g_hScanJobThread, before);
  EXPECT_EQ(fakevrn::ReadCount(27), 0);
}

TEST_F(MonitorTest, TheShutdownWaitsForEveryLiveMonitor) {
  // Each of the three scripts repeats state 3, so none of these jobs ends by itself and only the
  // flag can stop the monitors.
  fakevrn::ScriptJob(31, {Pass(3, 1, 5)});
  fakevrn::ScriptJob(32, {Pass(3, 2)});
  fakevrn::ScriptJob(33, {Pass(3, 1, 2, 0, "Fax", "555-0100")});
  Report(JOBKIND_PRINT, SUBKIND_PRINTING_1, 31);
  Report(JOBKIND_SCAN, SUBKIND_DEVICE_SCAN, 32);
  Report(JOBKIND_FAX, SUBKIND_RECEIVING, 33);
  ASSERT_TRUE(WaitFor([] {
    // Three reads of each job make sure that all three monitors are running before the shutdown
    // begins.
    return fakevrn::ReadCount(31) >= 3 && fakevrn::ReadCount(32) >= 3 && fakevrn::ReadCount(33) >= 3;
  }));
  g_bShuttingDown = TRUE;
  // Called by the test itself to check that it clears every handle and semaphore; TearDown calls
  // it again and then finds them all 0.
  WaitForJobMonitors();
  EXPECT_EQ(g_hPrintJobThread, 0u);
  EXPECT_EQ(g_hScanJobThread, 0u);
  EXPECT_EQ(g_hFaxJobThread, 0u);
  EXPECT_EQ(g_semPrintJobDone, 0u);
  EXPECT_EQ(g_semScanJobDone, 0u);
  EXPECT_EQ(g_semFaxJobDone, 0u);
}

}  // namespace
