// The job progress monitor threads: the three readers with their condition
// tables, the loop that follows one job (and any job handed over to it), the
// start of a monitor from a refresh, and the wait for them at shutdown.
#include "jobs/job_monitors.h"

#include <mutex>

#include "app/bounded_text.h"
#include "app/monitor_wnd.h"
#include "jobs/device_data.h"
#include "status/status_model.h"

JobMonitorParams g_scanJobParams;
JobMonitorParams g_printJobParams;
JobMonitorParams g_faxJobParams;
SEMHANDLE g_semScanJobDone = 0;
SEMHANDLE g_semPrintJobDone = 0;
SEMHANDLE g_semFaxJobDone = 0;
THREADHANDLE g_hScanJobThread = 0;
THREADHANDLE g_hPrintJobThread = 0;
THREADHANDLE g_hFaxJobThread = 0;
std::atomic<BOOL> g_bShuttingDown{FALSE};

namespace {

constexpr std::uint32_t kPassPauseMs = 2000;
constexpr std::uint32_t kShutdownWaitMs = 30000;

using S = JobSeverity;

constexpr JobCondition kScanConditions[] = {
    {0, 0, S::kNone, SC_NONE, false},
    {0x0012, 1, S::kAttention, SC_SCANNER_COVER_OPEN, false},
    {0x8009, 2, S::kAttention, SC_SCANNER_NOT_READY, false},
    {0x4015, 4, S::kWarning, SC_SCANNER_JAM, false},
    {0x0019, 7, S::kAttention, SC_DOCUMENT_TOO_LONG, false},
    {0x800B, 8, S::kWarning, SC_DEVICE_ERROR, false},
};

constexpr JobCondition kPrintConditions[] = {
    {0, 0, S::kNone, SC_NONE, false},
    {0x8011, 1, S::kAttention, SC_PRINTER_NOT_READY, false},
    {0x0012, 2, S::kAttention, SC_CHECK_CARTRIDGE, false},
    {0x8009, 4, S::kAttention, SC_PRINTER_BUSY, false},
    {0x4013, 5, S::kAttention, SC_PAPER_OUT, false},
    {0x4014, 6, S::kAttention, SC_INK_LOW, false},
    {0x4015, 7, S::kWarning, SC_PRINTER_JAM, false},
    {0x0016, 8, S::kAttention, SC_WRONG_PAPER_SIZE, false},
    {0x0021, 11, S::kWarning, SC_PRINTER_MEMORY_FULL, false},
    {0x4018, 13, S::kWarning, SC_PRINTER_ERROR, false},
};

constexpr JobCondition kFaxConditions[] = {
    {0, 0, S::kNone, SC_NONE, false},
    {0x8009, 1, S::kAttention, SC_MODEM_NOT_READY, false},
    {0x801F, 2, S::kWarning, SC_MODEM_MEMORY_FULL, false},
    {0x0019, 3, S::kWarning, SC_PAGE_TOO_LONG, false},
    {0x801B, 5, S::kWarning, SC_MODEM_ERROR, false},
    {0, FAX_CONDITION_FAILED, S::kAttention, SC_FAX_FAILED, true},
};

// The condition a job status code stands for; `current` when the table does
// not know the code.
int TranslateJobStatus(std::span<const JobCondition> table, std::int32_t status, int current) {
  for (const JobCondition& row : table) {
    if (!row.bByFailedState && row.nJobStatus == static_cast<std::uint32_t>(status)) return row.nCondition;
  }
  return current;
}

WORD Low16(std::int32_t value) { return static_cast<WORD>(static_cast<std::uint32_t>(value) & 0xFFFF); }

// Page, total, name and state of a print or fax read.
void TakePrintedJob(const JobItemValues& values, JobReading& reading) {
  reading.nPage = Low16(values.nPage);
  reading.nTotalPages = Low16(values.nTotalPages);
  reading.nState = static_cast<DWORD>(values.nState);
  CopyBounded(reading.szName, values.szName);
}

// The main window as the host of its monitors. Bound to the window before a
// new thread of its kind starts; the handle is kept so that a post never
// reads the window object.
class WindowMonitorHost final : public JobMonitorHost {
 public:
  void Attach(CMonitorWnd* window) override {
    m_pWnd = window;
    m_hWnd = window->GetSafeHwnd();
  }
  VRNID& FollowedJob(int kind) override { return FollowedJobOf(*m_pWnd, kind); }
  char* PhoneNumber() override { return m_pWnd->m_szPhoneNumber; }
  UINT_PTR ComposeStatusLines() override {
    const UINT_PTR noticeTimer = m_pWnd->ComposeStatusLines();
    if (noticeTimer == IDT_FAX_FAILED) m_pWnd->m_bFaxFailedHoldAsked = TRUE;
    return noticeTimer;
  }
  void PostStatusChanged(UINT_PTR noticeTimer) override {
    ::PostMessage(m_hWnd, WM_JOB_MONITOR_UPDATE, noticeTimer, 0);
  }

 private:
  CMonitorWnd* m_pWnd = nullptr;
  HWND m_hWnd = 0;
};

WindowMonitorHost s_windowHosts[kJobKindCount];

// What differs between the three monitors.
struct MonitorKind {
  int nKind;
  BOOL (*read)(VRNID job, JobReading& reading);
  bool bShowsJob;      // writes the job's name and page counts
  bool bPhoneNumber;   // keeps the job's phone number
  JobMonitorParams* pParams;
  SEMHANDLE* pDoneSem;
  THREADHANDLE* pThread;
  ThreadEntry body;
};

// Indexed by JOBKIND_PRINT, JOBKIND_SCAN, JOBKIND_FAX.
const MonitorKind kMonitorKinds[kJobKindCount] = {
    {JOBKIND_PRINT, ReadPrintJob, true, false, &g_printJobParams, &g_semPrintJobDone, &g_hPrintJobThread,
     PrintJobThreadProc},
    {JOBKIND_SCAN, ReadScanJob, false, false, &g_scanJobParams, &g_semScanJobDone, &g_hScanJobThread,
     ScanJobThreadProc},
    {JOBKIND_FAX, ReadFaxJob, true, true, &g_faxJobParams, &g_semFaxJobDone, &g_hFaxJobThread, FaxJobThreadProc},
};

// A monitor of the kind runs (started and not yet finished). Status lock.
bool s_bLive[kJobKindCount] = {};

const MonitorKind& KindOf(int kind) { return kMonitorKinds[kind == JOBKIND_SCAN || kind == JOBKIND_FAX ? kind : 0]; }

// Points the followed-job field at `job`; false once the shutdown has begun
// (the window may be going). Status lock held.
bool SetFollowedJob(const MonitorKind& kind, JobMonitorHost& host, VRNID job) {
  if (g_bShuttingDown) return false;
  host.FollowedJob(kind.nKind) = job;
  return true;
}

// Writes one successful read into the record; with `show` also the job's
// name, counts, condition and activity, and recomposes the texts. False once
// the shutdown has begun.
bool RecordPass(const MonitorKind& kind, JobMonitorParams& params, JobMonitorHost& host, const JobReading& reading,
                bool show) {
  UINT_PTR noticeTimer = 0;
  {
    std::lock_guard lock(g_statusLock);
    if (g_bShuttingDown) return false;
    if (kind.bPhoneNumber) CopyBounded(host.PhoneNumber(), kPhoneNumberSize, reading.szPhoneNumber);
    if (!show) return true;
    if (kind.bShowsJob) {
      CopyBounded(g_szJobName, reading.szName);
      g_nTotalPages = reading.nTotalPages != 0 ? reading.nTotalPages : 1;
      g_nCurrentPage = reading.nPage != 0 ? reading.nPage : 1;
    }
    ApplyJobCondition(kind.nKind, reading.nCondition);
    SetJobActivity(kind.nKind, params.nSubKind);
    noticeTimer = host.ComposeStatusLines();
  }
  host.PostStatusChanged(noticeTimer);
  return true;
}

// Follows the job named in the record pass by pass until its monitoring
// ends. A job handed over meanwhile (a new id in the record) is followed from
// the next pass, afresh. `job` is the job followed last.
void FollowJob(const MonitorKind& kind, JobMonitorParams& params, JobMonitorHost& host, VRNID& job) {
  JobMonitorState state;
  bool first = true;
  for (;;) {
    if (g_bShuttingDown) return;
    const VRNID wanted = params.nJobId;
    if (first || wanted != job) {
      first = false;
      job = wanted;
      state = JobMonitorState{};
      std::lock_guard lock(g_statusLock);
      if (!SetFollowedJob(kind, host, job)) return;
    }
    JobReading reading;
    reading.nCondition = state.nCondition;
    // A job that cannot be read ends its monitoring quietly.
    if (!kind.read(job, reading)) return;
    state.nCondition = reading.nCondition;
    const PassVerdict verdict = JudgeJobPass(state, reading);
    if (!RecordPass(kind, params, host, reading, verdict.bShow)) return;
    if (verdict.bEnd) return;
    ThreadRelinquish(kPassPauseMs);
  }
}

// At the end of a job: true when another job was handed over meanwhile (the
// monitor follows it); otherwise the monitor is finished: not live, its field
// back to 0, its done semaphore signalled once. Decided under the lock, so a
// start on the main thread either sees this monitor live (and hands over) or
// finished (and starts a new one).
bool TakeNextJob(const MonitorKind& kind, const JobMonitorParams& params, JobMonitorHost& host, VRNID job) {
  std::lock_guard lock(g_statusLock);
  if (!g_bShuttingDown && params.nJobId != job) return true;
  s_bLive[kind.nKind] = false;
  SetFollowedJob(kind, host, 0);
  if (*kind.pDoneSem != 0) SemSignal(*kind.pDoneSem);
  return false;
}

unsigned RunJobMonitor(const MonitorKind& kind, void* argument) {
  JobMonitorParams& params = *static_cast<JobMonitorParams*>(argument);
  JobMonitorHost& host = *params.pHost;
  VRNID job = 0;
  do {
    FollowJob(kind, params, host, job);
  } while (TakeNextJob(kind, params, host, job));
  return 0;
}

}  // namespace

JobMonitorParams& JobParamsOf(int kind) { return *KindOf(kind).pParams; }

VRNID& FollowedJobOf(CMonitorWnd& window, int kind) {
  if (kind == JOBKIND_SCAN) return window.m_nScanJobId;
  if (kind == JOBKIND_FAX) return window.m_nFaxJobId;
  return window.m_nPrintJobId;
}

std::span<const JobCondition> JobConditionTable(int kind) {
  if (kind == JOBKIND_SCAN) return kScanConditions;
  if (kind == JOBKIND_FAX) return kFaxConditions;
  return kPrintConditions;
}

// The record holds a severity or an activity, never both: the activity flags
// that this monitor's earlier passes (or the last refresh) recorded would
// otherwise keep the condition's text and its notice timer from ever being
// composed while the job runs.
void ApplyJobCondition(int kind, int condition) {
  if (condition == 0) return;
  for (const JobCondition& row : JobConditionTable(kind)) {
    if (row.nCondition != condition) continue;
    ClearActivityFlags();
    if (row.severity == JobSeverity::kWarning) g_bWarning = TRUE;
    if (row.severity == JobSeverity::kAttention) g_bAttention = TRUE;
    g_nStatusCode = row.nStatusCode;
    return;
  }
}

BOOL ReadScanJob(VRNID job, JobReading& reading) {
  JobItemValues values{};
  JobItemList<3> list = ScanJobItems(values);
  if (!KSTATUS_OK(VrnOpenJobAndRead(job, list.data()))) return FALSE;
  reading.nCondition = TranslateJobStatus(kScanConditions, values.nStatus, reading.nCondition);
  reading.nPage = Low16(values.nPage);
  reading.nState = static_cast<DWORD>(values.nState);
  return TRUE;
}

BOOL ReadPrintJob(VRNID job, JobReading& reading) {
  JobItemValues values{};
  JobItemList<5> list = PrintJobItems(values);
  if (!KSTATUS_OK(VrnOpenJobAndRead(job, list.data()))) return FALSE;
  values.szName[sizeof values.szName - 1] = '\0';
  reading.nCondition = TranslateJobStatus(kPrintConditions, values.nStatus, reading.nCondition);
  TakePrintedJob(values, reading);
  return TRUE;
}

// The failed state decides after the table: a failed fax is condition 4
// whatever its status code.
BOOL ReadFaxJob(VRNID job, JobReading& reading) {
  JobItemValues values{};
  JobItemList<6> list = FaxJobItems(values);
  if (!KSTATUS_OK(VrnOpenJobAndRead(job, list.data()))) return FALSE;
  values.szName[sizeof values.szName - 1] = '\0';
  values.szPhoneNumber[sizeof values.szPhoneNumber - 1] = '\0';
  reading.nCondition = TranslateJobStatus(kFaxConditions, values.nStatus, reading.nCondition);
  if (static_cast<DWORD>(values.nState) == JOB_STATE_FAILED) reading.nCondition = FAX_CONDITION_FAILED;
  TakePrintedJob(values, reading);
  CopyBounded(reading.szPhoneNumber, values.szPhoneNumber);
  return TRUE;
}

PassVerdict JudgeJobPass(JobMonitorState& state, const JobReading& reading) {
  if (reading.nState == 1 || reading.nState == 4) return {false, true};
  if (reading.nState == 0 && state.nPrevState != 0) return {false, true};
  state.nPrevState = reading.nState;
  bool show = false;
  if (reading.nPage != state.nLastPage || state.nCondition != state.nLastCondition) {
    state.nLastPage = reading.nPage;
    state.nLastCondition = state.nCondition;
    show = true;
  }
  return {show, reading.nState == JOB_STATE_FAILED};
}

unsigned ScanJobThreadProc(void* params) { return RunJobMonitor(KindOf(JOBKIND_SCAN), params); }
unsigned PrintJobThreadProc(void* params) { return RunJobMonitor(KindOf(JOBKIND_PRINT), params); }
unsigned FaxJobThreadProc(void* params) { return RunJobMonitor(KindOf(JOBKIND_FAX), params); }

void StartMonitor(int kind, int subKind, CMonitorWnd* window, JobMonitorHost* host) {
  if (g_bShuttingDown) return;
  const MonitorKind& monitor = KindOf(kind);
  JobMonitorParams& params = *monitor.pParams;
  params.nSubKind = subKind;
  if (s_bLive[monitor.nKind]) {
    // The live monitor takes the job over at its next pass.
    SetFollowedJob(monitor, *params.pHost, params.nJobId);
    return;
  }
  params.pWnd = window;
  params.pHost = host;
  host->Attach(window);
  if (*monitor.pDoneSem != 0) {
    SemDestroy(*monitor.pDoneSem);
    *monitor.pDoneSem = 0;
  }
  *monitor.pDoneSem = SemCreate(1);
  if (*monitor.pDoneSem == 0) return;
  *monitor.pThread = ThreadCreate(monitor.body, &params);
  s_bLive[monitor.nKind] = *monitor.pThread != 0;
}

void WaitForJobMonitors() {
  constexpr int kShutdownOrder[] = {JOBKIND_FAX, JOBKIND_SCAN, JOBKIND_PRINT};
  for (const int kind : kShutdownOrder) {
    const MonitorKind& monitor = KindOf(kind);
    if (*monitor.pThread == 0) continue;
    // Whatever the outcome: a monitor still running after the limit finds no
    // semaphore when it ends and touches nothing of the window.
    if (*monitor.pDoneSem != 0) SemTake(*monitor.pDoneSem, kShutdownWaitMs);
    *monitor.pThread = 0;
  }
  std::lock_guard lock(g_statusLock);
  for (const int kind : kShutdownOrder) {
    SEMHANDLE& done = *KindOf(kind).pDoneSem;
    if (done == 0) continue;
    SemDestroy(done);
    done = 0;
  }
}

void CMonitorWnd::StartJobMonitor(int kind, int subKind) {
  StartMonitor(kind, subKind, this, &s_windowHosts[KindOf(kind).nKind]);
}

// Posted by a monitor after it changed the record: the repaint it asks for
// and the notice timer its composition started.
LRESULT CMonitorWnd::OnJobMonitorUpdate(WPARAM wParam, LPARAM) {
  if (g_bShuttingDown) return 1;
  Invalidate(TRUE);
  UpdateWindow();
  StartNoticeTimer(static_cast<UINT_PTR>(wParam));
  if (wParam == IDT_FAX_FAILED) {
    std::lock_guard lock(g_statusLock);
    m_bFaxFailedHoldAsked = FALSE;
  }
  return 1;
}
