// The job progress monitors: one worker thread per job kind (scan, print,
// fax) that follows the device's running job, reads it every 2000 ms with one
// VrnOpenJobAndRead call, and whenever its page or condition changes writes
// the status record, recomposes the status texts and asks for a repaint.
//
// Threading design.
// - The status lock (status/status_record.h) covers each monitor update as one
//   critical section: the record writes, the activity setter, the text
//   composition, and the phone number. The monitor never calls into the
//   window's platform side: the repaint and the one-shot notice timer the
//   composition asks for (SetTimer is main-thread only) go to the main thread
//   as one posted WM_JOB_MONITOR_UPDATE. So a monitor never waits for the main
//   thread; it only takes the lock, which no holder keeps while waiting.
// - At most one live monitor per kind. A refresh that names a new job of a
//   kind whose monitor still runs does not start a second thread: the running
//   monitor takes the new job over. The refresh writes the job id and sub-kind
//   into the kind's JobMonitorParams and sets the followed-job field to the
//   new id; the monitor sees the new id at its next pass and starts afresh on
//   it (previous state 0, last page -1, no condition). A monitor that has
//   decided to end looks, under the lock, whether a job was handed over in
//   the meantime and follows it instead of ending. "Live" is decided under the
//   lock on both sides, so a handed-over job is never left unfollowed and a
//   new thread is started only when none of its kind runs any more.
//   Why take-over rather than ending the old monitor first: the main thread
//   would have to wait up to one pause and one read for the old thread (it
//   must never block on a monitor outside the shutdown), and two threads of
//   one kind alive at once would need two done semaphores for the shutdown.
// - The done semaphore of a kind is destroyed and re-created only when no
//   monitor of that kind is live, and a monitor signals it under the lock; the
//   shutdown destroys the semaphores under the lock after its waits. So no
//   semaphore is signalled after it was destroyed.
// - The thread handle of a kind is the one thread that ever is live for it
//   at a time, so the shutdown's wait on the kind's done semaphore waits for
//   every live monitor. The handles are numbers of detached threads; nothing
//   is released for them.
// - Once g_bShuttingDown is set no monitor is started, and a monitor touches
//   neither the record nor the window any more: it checks the flag under the
//   lock before each such step, and the shutdown takes the lock after its
//   waits, before the window goes. The posted message goes to the window's
//   handle, which the platform drops once the window is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "services/corsyn.h"
#include "services/framework.h"
#include "services/vrn.h"
#include "status/status_record.h"

class CMonitorWnd;

// What a monitor thread needs from the rest of the program. The main window
// is the host of the running program; tests put their own.
class JobMonitorHost {
 public:
  virtual ~JobMonitorHost() = default;
  // Binds the host to the window before a new monitor thread of one kind
  // starts (no monitor of that kind runs then). Main thread.
  virtual void Attach(CMonitorWnd* window) = 0;
  // The kind's followed-job field. Status lock held.
  virtual VRNID& FollowedJob(int kind) = 0;
  // The phone number of the running phone or fax job (kPhoneNumberSize
  // bytes). Status lock held.
  virtual char* PhoneNumber() = 0;
  // Recomposes the status texts from the record; returns the notice timer
  // the composition asks for (IDT_FAX_FAILED, IDT_PRINTER_BUSY or 0). Status
  // lock held.
  virtual UINT_PTR ComposeStatusLines() = 0;
  // Hands the repaint and the notice timer start to the main thread. Any
  // thread, lock not held; never waits for the main thread.
  virtual void PostStatusChanged(UINT_PTR noticeTimer) = 0;
};

constexpr std::size_t kPhoneNumberSize = 64;

// One per job kind, shared by the main thread, which fills it, and the kind's
// monitor, which reads nJobId and nSubKind on every pass. pWnd and pHost are
// written only while no monitor of the kind is live, before its thread starts.
struct JobMonitorParams {
  std::atomic<VRNID> nJobId{0};
  std::atomic<int> nSubKind{0};
  CMonitorWnd* pWnd = nullptr;
  JobMonitorHost* pHost = nullptr;
};

extern JobMonitorParams g_scanJobParams;
extern JobMonitorParams g_printJobParams;
extern JobMonitorParams g_faxJobParams;
// Done semaphores: created unsignalled at each start of a monitor, signalled
// once by the monitor when it ends; 0 when none exists. Written by the main
// thread under the status lock.
extern SEMHANDLE g_semScanJobDone;
extern SEMHANDLE g_semPrintJobDone;
extern SEMHANDLE g_semFaxJobDone;
// The last started monitor thread of each kind, 0 when none; main thread only.
extern THREADHANDLE g_hScanJobThread;
extern THREADHANDLE g_hPrintJobThread;
extern THREADHANDLE g_hFaxJobThread;
// Set once by the shutdown; every monitor tests it before each pass.
extern std::atomic<BOOL> g_bShuttingDown;

// The parameter record of JOBKIND_SCAN, JOBKIND_PRINT or JOBKIND_FAX.
JobMonitorParams& JobParamsOf(int kind);
// The window's followed-job field of the kind (m_nScanJobId, m_nPrintJobId,
// m_nFaxJobId). Status lock held.
VRNID& FollowedJobOf(CMonitorWnd& window, int kind);

// Thread bodies; each is given its kind's JobMonitorParams and returns 0.
unsigned ScanJobThreadProc(void* params);
unsigned PrintJobThreadProc(void* params);
unsigned FaxJobThreadProc(void* params);

// ---- Job reads ----

// One read of a job. The readers set what their kind reads; nCondition is
// the monitor's current condition going in and stays as it is when the job
// reports a status code the kind's table does not know.
struct JobReading {
  int nCondition = 0;
  WORD nPage = 0;
  WORD nTotalPages = 0;
  char szName[kJobNameLength + 1] = {};
  DWORD nState = 0;
  char szPhoneNumber[kPhoneNumberSize] = {};
};

// Each reads the job with one VrnOpenJobAndRead call. TRUE when the call
// succeeded; on FALSE `reading` is not written. Any thread.
BOOL ReadScanJob(VRNID job, JobReading& reading);  // condition, page, state
BOOL ReadPrintJob(VRNID job, JobReading& reading);  // condition, page, total, name, state
BOOL ReadFaxJob(VRNID job, JobReading& reading);  // as print, and the phone number

// A job in this state has failed: its monitor shows the pass and ends. States
// 1 and 4 end a monitor without showing the pass.
constexpr DWORD JOB_STATE_FAILED = 2;

// A kind's condition table: the job status code the job server reports, the
// condition number the reader returns, and what the condition sets.
// A row that the job's failed state gives (the fax's condition 4, whatever the
// status code) has bByFailedState set and no status code.
enum class JobSeverity { kNone, kWarning, kAttention };
struct JobCondition {
  std::uint32_t nJobStatus;
  int nCondition;
  JobSeverity severity;
  int nStatusCode;
  bool bByFailedState;
};
std::span<const JobCondition> JobConditionTable(int kind);
constexpr int FAX_CONDITION_FAILED = 4;
// Sets the severity and code of `condition` by the kind's table, in place of
// any activity the record holds; condition 0 (and a number without a row)
// changes nothing, and no severity is ever cleared. Status lock held.
void ApplyJobCondition(int kind, int condition);

// ---- The monitor loop ----

// A monitor's own values between passes.
struct JobMonitorState {
  DWORD nPrevState = 0;
  long nLastPage = -1;
  int nLastCondition = 0;
  int nCondition = 0;
};

// What a pass does after a successful read: show it (page or condition
// changed), end the monitor, or both (shown, then ended: the failed state).
struct PassVerdict {
  bool bShow;
  bool bEnd;
};
// Judges one read (whose condition is already in state.nCondition) and
// advances `state`. Pure.
PassVerdict JudgeJobPass(JobMonitorState& state, const JobReading& reading);

// Starts the kind's monitor for the job id just written into its
// JobMonitorParams, or hands that job to the kind's live monitor. Nothing
// happens once the shutdown has begun, or when the semaphore cannot be made.
// Main thread, status lock held. `window` may be null where the host does
// not need it (tests).
void StartMonitor(int kind, int subKind, CMonitorWnd* window, JobMonitorHost* host);

// For the shutdown, after it set g_bShuttingDown: for the fax, scan and print
// monitor in this order, when its thread handle is not 0, takes its done
// semaphore with a limit of 30000 ms and sets the handle to 0; then destroys
// the done semaphores that exist and sets them to 0. Main thread, status
// lock not held.
void WaitForJobMonitors();
