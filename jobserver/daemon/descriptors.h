// How many descriptors the daemon's limits need, and what it does when the
// process may not have that many. Pure; main thread, before the loop.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace jobd {

// Connections beyond the session limit that may still be waiting for their
// handshake on the local socket (they are refused with TOO_MANY_SESSIONS at HELLO).
constexpr std::uint32_t kHandshakeSlack = 8;
// Descriptors besides the connections': standard streams, the lock, the
// database and its journals, the event loop, the listeners, the reserve,
// syslog, with room to spare.
constexpr rlim_t kFixedDescriptors = 32;

struct DescriptorPlan {
  rlim_t needed = 0;  // what the limits asked for need
  rlim_t soft = 0;    // the soft limit to set
  std::uint32_t sessions = 0;
  std::uint32_t pendingLogins = 0;
  bool lowered = false;  // the hard limit is too low: sessions or pending logins were lowered
};

// The soft limit to raise to (never beyond `hard`, never below `current`)
// and the limits that fit under it.
DescriptorPlan PlanDescriptors(std::uint32_t sessions, std::uint32_t pendingLogins, rlim_t current, rlim_t hard);

}  // namespace jobd
