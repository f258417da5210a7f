// The nonzero statuses the system services return. Callers only test for
// nonzero; distinct values help when reading a trace.
#pragma once

#include "services/corsyn.h"
#include "services/status.h"

namespace corsyn {

constexpr KSTATUS kStatusOk = 0;
constexpr KSTATUS kStatusNotFound = 1;     // profile key absent, the default was used
constexpr KSTATUS kStatusBadArgument = 2;  // null buffer, name or value that cannot be stored
constexpr KSTATUS kStatusFileError = 3;    // the profile could not be locked, read or written
constexpr KSTATUS kStatusTimedOut = SEM_TIMED_OUT;  // SemTake: the limit ran out
constexpr KSTATUS kStatusBadHandle = 5;    // not a live semaphore
constexpr KSTATUS kStatusDestroyed = 6;    // SemTake: the semaphore was destroyed during the wait

}  // namespace corsyn
