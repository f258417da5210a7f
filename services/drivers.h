// Driver layers of the peripheral: the printing system (Kvs...) and the
// device driver (MFD...). Each start and its stop are called on the same
// worker thread; a start may take long or never succeed.
#pragma once

#include "services/status.h"

KSTATUS KvsInitialize();
void KvsShutdown();
KSTATUS MFDInitialize();
void MFDShutDown();
