// The descriptor plan.
#include "daemon/descriptors.h"

#include <algorithm>

namespace jobd {

DescriptorPlan PlanDescriptors(std::uint32_t sessions, std::uint32_t pendingLogins, rlim_t current, rlim_t hard) {
  DescriptorPlan plan;
  plan.needed = static_cast<rlim_t>(sessions) + pendingLogins + kHandshakeSlack + kFixedDescriptors;
  plan.sessions = sessions;
  plan.pendingLogins = pendingLogins;
  if (hard == RLIM_INFINITY || hard >= plan.needed) {
    plan.soft = std::max(current, plan.needed);
    return plan;
  }
  // Less room than asked: keep a sixteenth of it for logins under way, the
  // rest for sessions, and at least one of each.
  plan.soft = hard;
  plan.lowered = true;
  const rlim_t reserved = kHandshakeSlack + kFixedDescriptors;
  const rlim_t room = hard > reserved + 2 ? hard - reserved : 2;
  plan.pendingLogins = static_cast<std::uint32_t>(std::clamp<rlim_t>(room / 16, 1, pendingLogins));
  plan.sessions = static_cast<std::uint32_t>(std::clamp<rlim_t>(room - plan.pendingLogins, 1, sessions));
  return plan;
}

}  // namespace jobd
