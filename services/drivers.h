// Driver layers of the peripheral: the printing system (Kvs...) and the
// device driver (MFD...). Each start and its stop are called on the same
// worker thread; a start may take long or never succeed.
#pragma once

#include "services/status.h"

KSTATUS KvsInitialize();
void KvsShutdown();
KSTATUS MFDInitialize();
void MFDShutDown();
// Attaches the device that MFDInitialize attached once more, where it
// attached it (a job server that came back may have lost it); 0 when it is
// attached. Called on the device driver's thread between the two calls
// above.
KSTATUS MFDAttachAgain();
// Keeps up what MFDInitialize set up, called on the device driver's thread
// between the two calls above about twice a second (and on the main thread
// when the status server finds the device gone; the layer's lock orders
// the calls): the device is attached again when the session holding it was
// lost (the job server went away or started anew), at most once a second.
// 0 when nothing had to be done or it was done.
KSTATUS MFDWatch();
