// Worker threads of the system services: detached std::threads known to the
// caller by a 32-bit number.
#include <atomic>
#include <system_error>
#include <thread>

#include "corsyn/clock.h"
#include "services/corsyn.h"

namespace {

// Numbers count up from 1 and skip 0, so one comes back only after four
// billion threads.
THREADHANDLE NextThreadHandle() {
  static std::atomic<THREADHANDLE> last{0};
  THREADHANDLE handle = 0;
  do {
    handle = last.fetch_add(1) + 1;
  } while (handle == 0);
  return handle;
}

}  // namespace

THREADHANDLE ThreadCreate(ThreadEntry entry, void* argument) {
  if (entry == nullptr) {
    return 0;
  }
  try {
    std::thread([entry, argument] { entry(argument); }).detach();
  } catch (const std::system_error&) {
    return 0;
  }
  return NextThreadHandle();
}

void ThreadRelinquish(std::uint32_t milliseconds) { corsyn::SleepFor(milliseconds); }
