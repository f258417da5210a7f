// The printing-system and device-driver threads: their handles and the six
// semaphores through which the main thread starts and stops them.
#pragma once

#include "services/corsyn.h"

extern THREADHANDLE g_hKvsThread;
extern SEMHANDLE g_semKvsStop;
extern SEMHANDLE g_semKvsStopped;
extern SEMHANDLE g_semKvsStarted;
extern THREADHANDLE g_hMfdThread;
extern SEMHANDLE g_semMfdStop;
extern SEMHANDLE g_semMfdStopped;
extern SEMHANDLE g_semMfdStarted;
// The main thread signals it when the device driver is to attach the device
// once more (the job server came back).
extern SEMHANDLE g_semMfdAttachAgain;

// How long the main thread waits for a driver layer to start or to stop.
constexpr std::uint32_t kDriverStartLimitMs = 30000;
constexpr std::uint32_t kDriverStopLimitMs = 30000;

// Thread bodies: bring the layer up, report it, idle until told to stop,
// take the layer down on the same thread. The argument is the start record
// that the start made for the thread (which deletes it); without one the
// thread ends at once.
unsigned KvsThreadProc(void* argument);
unsigned MfdThreadProc(void* argument);

// The shutdown's stops (main thread): signal the thread's stop semaphore, wait
// up to 30000 ms for it to report that it ended, and drop the handle.
void StopDeviceDriverThread();
void StopPrintingSystemThread();
// Asks the device-driver thread to attach the device once more; it does so
// within about half a second. Main thread.
void RequestDeviceAttachAgain();
// While the device driver runs: attaches the device again at once, on the
// calling thread, when the session that held it was lost (a job server
// started anew), rather than at the driver thread's next watch. FALSE when
// the driver does not run or the attempt failed.
bool KeepDeviceAttached();
// Destroys those of the seven semaphores that exist and sets all seven to 0.
void DestroyDriverSemaphores();
