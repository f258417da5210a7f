// Views of the system services' inner state, for tests only.
#pragma once

#include "services/corsyn.h"

namespace corsyn {

// How many threads are waiting in SemTake on the semaphore right now; 0 for
// a handle that is not a live semaphore. Any thread.
int SemWaiters(SEMHANDLE semaphore);

}  // namespace corsyn
