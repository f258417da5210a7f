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
