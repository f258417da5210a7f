// System services library: the profile, threads, semaphores with time
// limits, memory blocks. Statuses are 16-bit (see status.h).
//
// Threads: the profile is used from the main thread; semaphores and threads
// from any thread. Time limits and sleeps run on the library's one clock
// (corsyn/clock.h), which tests may make faster.
//
// The profile is one INI file shared by every program (docs/profile.md).
// Section and key names compare with ASCII letter case ignored. Every call
// reads the file afresh; every change is made under a lock between processes
// and replaces the file in one step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/status.h"

using SEMHANDLE = std::uint32_t;     // 0: none
using THREADHANDLE = std::uint32_t;  // 0: none
using ThreadEntry = unsigned (*)(void* argument);

// The stored value or `defaultText` when the key is absent, NUL-ended within
// `length` (longer values are cut to length - 1 bytes); nothing is written
// beyond `length`. The status is 0 when the value was found; nonzero when the
// default was used, or when `buffer` is null or `length` below 1 (then the
// buffer is not touched). A missing or unreadable file gives the defaults,
// and so does a refused one: a profile that is not a regular file (a FIFO is
// never waited on), not this user's, or writable by others is not read (the
// reason goes to standard error once) and is never replaced by a write.
KSTATUS ReadProfileStr(const char* section, const char* key, char* buffer, int length, const char* defaultText);
// The stored number (decimal text, leading blanks and a sign accepted, read
// up to the first non-digit, no digits give 0, clamped to the int range) or
// `defaultValue` when the key is absent.
int ReadProfileInt(const char* section, const char* key, int defaultValue);
// Stores the text, creating the file (mode 0600) and its folders when
// missing. Blanks at either end of the text are not kept. Nonzero, and the
// file unchanged, for a text holding a line break, a name that could not be
// read back as written, or a file that cannot be read or replaced.
KSTATUS WrtProfileString(const char* section, const char* key, const char* text);
// Nonzero when the key is present.
int ProfileKeyExist(const char* section, const char* key);
// Removes the key, and its section when no key is left in it. 0 also when
// the key was not there; nonzero when the file cannot be changed.
KSTATUS DeleteProfileKey(const char* section, const char* key);

// Starts a detached thread running entry(argument); the entry's result is
// not used. Its handle (never 0, not reused soon), 0 on failure.
THREADHANDLE ThreadCreate(ThreadEntry entry, void* argument);
// Suspends the calling thread for about this many milliseconds (scaled).
void ThreadRelinquish(std::uint32_t milliseconds);

// A new semaphore that is not available: the first SemTake waits for a
// SemSignal. It counts signals up to `maxCount` (at least 1); signals beyond
// that are harmless and lost. Returns 0 on failure or a `maxCount` below 1.
// Handles are not reused soon.
SEMHANDLE SemCreate(int maxCount);
// 0 when taken within the limit (scaled), SEM_TIMED_OUT when the limit ran
// out, another nonzero status for a bad handle; a limit of 0 only tests. A
// SemDestroy during the wait wakes the waiter at once with a nonzero status
// other than SEM_TIMED_OUT.
constexpr KSTATUS SEM_TIMED_OUT = 4;
KSTATUS SemTake(SEMHANDLE semaphore, std::uint32_t milliseconds);
// Makes the semaphore available once more (up to its maximum). Nonzero for a
// bad handle.
KSTATUS SemSignal(SEMHANDLE semaphore);
// Frees the semaphore; its handle is bad from then on. Nonzero for a bad
// handle.
KSTATUS SemDestroy(SEMHANDLE semaphore);

// A block of `size` bytes, null on failure; contents undefined. Size 0 gives
// a distinct block of its own. Free with MemGlobalFree.
void* MemGlobalAlloc(std::size_t size);
// Frees a block from MemGlobalAlloc; null is ignored.
void MemGlobalFree(void* block);
