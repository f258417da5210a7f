// Counting semaphores with time limits on the library's clock, known to the
// caller by 32-bit handles. A mutex and a condition variable rather than
// std::counting_semaphore: signals beyond the maximum must be harmless, and
// a destroy must wake the threads waiting on the semaphore.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "corsyn/clock.h"
#include "corsyn/testing.h"
#include "corsyn_status.h"
#include "services/corsyn.h"

namespace corsyn {
namespace {

struct Semaphore {
  explicit Semaphore(int max) : maxCount(max) {}
  std::mutex mutex;
  std::condition_variable wake;
  const int maxCount;
  int count = 0;  // guarded by mutex, as are the two below
  int waiters = 0;
  bool destroyed = false;
};

// Live semaphores by handle. A waiter holds its own reference, so a destroy
// from another thread only removes the entry and wakes it.
class SemaphoreTable {
 public:
  SEMHANDLE Add(std::shared_ptr<Semaphore> semaphore) {
    std::lock_guard lock(m_mutex);
    SEMHANDLE handle = 0;
    // Count up and skip 0 and handles still in use: a handle comes back only
    // after four billion creations.
    do {
      handle = ++m_last;
    } while (handle == 0 || m_semaphores.count(handle) != 0);
    m_semaphores.emplace(handle, std::move(semaphore));
    return handle;
  }

  std::shared_ptr<Semaphore> Find(SEMHANDLE handle) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_semaphores.find(handle);
    return found != m_semaphores.end() ? found->second : nullptr;
  }

  std::shared_ptr<Semaphore> Remove(SEMHANDLE handle) {
    std::lock_guard lock(m_mutex);
    const auto found = m_semaphores.find(handle);
    if (found == m_semaphores.end()) {
      return nullptr;
    }
    std::shared_ptr<Semaphore> semaphore = std::move(found->second);
    m_semaphores.erase(found);
    return semaphore;
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<SEMHANDLE, std::shared_ptr<Semaphore>> m_semaphores;
  SEMHANDLE m_last = 0;
};

// Never destroyed: detached threads may still use semaphores while the
// process ends.
SemaphoreTable& Table() {
  static auto* table = new SemaphoreTable;
  return *table;
}

}  // namespace

int SemWaiters(SEMHANDLE semaphore) {
  const auto found = Table().Find(semaphore);
  if (!found) {
    return 0;
  }
  std::lock_guard lock(found->mutex);
  return found->waiters;
}

}  // namespace corsyn

using corsyn::Table;

SEMHANDLE SemCreate(int maxCount) {
  if (maxCount < 1) {
    return 0;
  }
  try {
    return Table().Add(std::make_shared<corsyn::Semaphore>(maxCount));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

KSTATUS SemTake(SEMHANDLE semaphore, std::uint32_t milliseconds) {
  const auto found = Table().Find(semaphore);
  if (!found) {
    return corsyn::kStatusBadHandle;
  }
  const auto deadline = corsyn::DeadlineAfter(milliseconds);
  std::unique_lock lock(found->mutex);
  if (milliseconds != 0) {
    ++found->waiters;
    found->wake.wait_until(lock, deadline, [&] { return found->count > 0 || found->destroyed; });
    --found->waiters;
  }
  if (found->count > 0) {
    --found->count;
    return corsyn::kStatusOk;
  }
  return found->destroyed ? corsyn::kStatusDestroyed : corsyn::kStatusTimedOut;
}

KSTATUS SemSignal(SEMHANDLE semaphore) {
  const auto found = Table().Find(semaphore);
  if (!found) {
    return corsyn::kStatusBadHandle;
  }
  {
    std::lock_guard lock(found->mutex);
    if (found->count < found->maxCount) {
      ++found->count;
    }
  }
  found->wake.notify_one();
  return corsyn::kStatusOk;
}

KSTATUS SemDestroy(SEMHANDLE semaphore) {
  const auto found = Table().Remove(semaphore);
  if (!found) {
    return corsyn::kStatusBadHandle;
  }
  {
    std::lock_guard lock(found->mutex);
    found->destroyed = true;
  }
  found->wake.notify_all();
  return corsyn::kStatusOk;
}
