// The driver layers' worker threads. Each layer is brought up, idled and
// taken down on a thread of its own; the main thread waits for the start
// report with a time limit, so a layer that hangs cannot block the program.
#include "connection/driver_threads.h"

#include <memory>
#include <new>

#include "app/monitor_wnd.h"
#include "connection/fax_settings.h"
#include "services/drivers.h"

THREADHANDLE g_hKvsThread = 0;
SEMHANDLE g_semKvsStop = 0;
SEMHANDLE g_semKvsStopped = 0;
SEMHANDLE g_semKvsStarted = 0;
THREADHANDLE g_hMfdThread = 0;
SEMHANDLE g_semMfdStop = 0;
SEMHANDLE g_semMfdStopped = 0;
SEMHANDLE g_semMfdStarted = 0;
SEMHANDLE g_semMfdAttachAgain = 0;

namespace {

constexpr std::uint32_t kStopTestIntervalMs = 500;

struct DriverLayer {
  KSTATUS (*initialize)();
  void (*shutdown)();
  SEMHANDLE* started;
  SEMHANDLE* stop;
  SEMHANDLE* stopped;
  KSTATUS (*attachAgain)();   // null: the layer has no such request
  SEMHANDLE* attachRequest;  // null as well
  KSTATUS (*watch)();         // null: nothing to keep up while idle
};

const DriverLayer kPrintingSystem{
    &KvsInitialize, &KvsShutdown, &g_semKvsStarted, &g_semKvsStop, &g_semKvsStopped, nullptr, nullptr, nullptr};
const DriverLayer kDeviceDriver{&MFDInitialize,   &MFDShutDown,    &g_semMfdStarted,     &g_semMfdStop,
                                &g_semMfdStopped, &MFDAttachAgain, &g_semMfdAttachAgain, &MFDWatch};

// The thread's own copies of its semaphore handles: the shutdown clears the
// globals once its waits have run out, possibly while a late layer still
// runs. Made by the start, owned by the thread.
struct DriverThreadStart {
  SEMHANDLE started;
  SEMHANDLE stop;
  SEMHANDLE stopped;
  SEMHANDLE attachRequest;  // 0: none
};

// Idles until the stop request: a timed wait on the stop semaphore, so that
// a stop wakes the thread at once and the semaphore is still tested every
// 500 ms. A semaphore destroyed meanwhile (a late thread after the
// shutdown's wait ran out) also ends the wait. Between two tests a request
// to attach again is carried out, and the layer keeps up what it holds.
void IdleUntilStopped(const DriverLayer& layer, const DriverThreadStart& start) {
  while (SemTake(start.stop, kStopTestIntervalMs) == SEM_TIMED_OUT) {
    if (start.attachRequest != 0 && KSTATUS_OK(SemTake(start.attachRequest, 0))) layer.attachAgain();
    if (layer.watch != nullptr) layer.watch();
  }
}

unsigned RunDriverLayer(const DriverLayer& layer, void* argument) {
  const std::unique_ptr<const DriverThreadStart> start(static_cast<const DriverThreadStart*>(argument));
  if (!start) return 1;
  if (KSTATUS_OK(layer.initialize())) {
    SemSignal(start->started);
    IdleUntilStopped(layer, *start);
    layer.shutdown();
  }
  // A handle destroyed meanwhile is refused (handles are not reused).
  SemSignal(start->stopped);
  return 0;
}

// Makes the three semaphores and the thread, then waits for the start report.
// Whatever was made stays for the shutdown to stop and destroy.
bool StartDriverThread(const DriverLayer& layer, THREADHANDLE* thread, ThreadEntry entry) {
  if ((*layer.stop = SemCreate(1)) == 0) return false;
  if ((*layer.stopped = SemCreate(1)) == 0) return false;
  if ((*layer.started = SemCreate(1)) == 0) return false;
  if (layer.attachRequest != nullptr && (*layer.attachRequest = SemCreate(1)) == 0) return false;
  auto* start = new (std::nothrow) DriverThreadStart{*layer.started, *layer.stop, *layer.stopped,
                                                      layer.attachRequest != nullptr ? *layer.attachRequest : 0};
  if (start == nullptr) return false;
  if ((*thread = ThreadCreate(entry, start)) == 0) {
    delete start;
    return false;
  }
  return KSTATUS_OK(SemTake(*layer.started, kDriverStartLimitMs));
}

void StopDriverThread(const DriverLayer& layer, THREADHANDLE* thread) {
  if (*thread == 0) return;
  SemSignal(*layer.stop);
  SemTake(*layer.stopped, kDriverStopLimitMs);  // whatever the outcome
  *thread = 0;
}

void DestroySemaphore(SEMHANDLE* semaphore) {
  if (*semaphore != 0) SemDestroy(*semaphore);
  *semaphore = 0;
}

}  // namespace

unsigned KvsThreadProc(void* argument) { return RunDriverLayer(kPrintingSystem, argument); }

unsigned MfdThreadProc(void* argument) { return RunDriverLayer(kDeviceDriver, argument); }

BOOL CMonitorWnd::StartPrintingSystem() {
  if (StartDriverThread(kPrintingSystem, &g_hKvsThread, &KvsThreadProc)) return TRUE;
  m_bQuitPending = TRUE;
  return FALSE;
}

// The installer's fax settings go to the job server before the device driver
// starts; their keys are deleted only once it has started, so a failed start
// publishes them again next time.
BOOL CMonitorWnd::StartDeviceDriver() {
  const BOOL published = PublishFaxSettings();
  if (!StartDriverThread(kDeviceDriver, &g_hMfdThread, &MfdThreadProc)) {
    m_bQuitPending = TRUE;
    return FALSE;
  }
  if (published) DeleteFaxSettingKeys();
  return TRUE;
}

void StopDeviceDriverThread() { StopDriverThread(kDeviceDriver, &g_hMfdThread); }

void StopPrintingSystemThread() { StopDriverThread(kPrintingSystem, &g_hKvsThread); }

void RequestDeviceAttachAgain() {
  if (g_semMfdAttachAgain != 0) SemSignal(g_semMfdAttachAgain);
}

// The layer's own lock makes this safe beside the driver thread's watch.
bool KeepDeviceAttached() { return g_hMfdThread != 0 && KSTATUS_OK(MFDWatch()); }

void DestroyDriverSemaphores() {
  for (SEMHANDLE* semaphore : {&g_semKvsStop, &g_semKvsStopped, &g_semKvsStarted, &g_semMfdStopped, &g_semMfdStarted,
                               &g_semMfdStop, &g_semMfdAttachAgain}) {
    DestroySemaphore(semaphore);
  }
}
