// Views of the system services' inner state, for tests only.
#pragma once

#include <cstdint>

#include "services/corsyn.h"

namespace corsyn {

// How many threads are waiting in SemTake on the semaphore right now; 0 for
// a handle that is not a live semaphore. Any thread.
int SemWaiters(SEMHANDLE semaphore);

// How many times this process has read the profile file so far (each read
// of the whole file counts once). Any thread.
std::uint64_t ProfileFileReads();

}  // namespace corsyn
