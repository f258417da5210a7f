// Event registrations of a session and its poll.
#include "engine/engine.h"

namespace jobd {

Status Engine::Register(SessionId session, ObjectId object, std::uint32_t scope, std::uint32_t setKind,
                        RegistrationId& registration) {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  if (scope == kScopeObject) {
    if (setKind != 0) {
      return Status::kBadArgument;
    }
  } else if (scope == kScopeSet) {
    if (!SetKindFits(setKind, *m_world.Find(object))) {
      return Status::kBadSetKind;
    }
  } else {
    return Status::kBadArgument;
  }
  if (const Status status = m_events.Add(Registration{session, object, scope, setKind}, registration);
      status != Status::kOk) {
    return status;
  }
  // A new server registration hears at once, so its first poll finds the device.
  if (object == kServerObject) {
    m_events.NotifyOne(registration, kReasonInitial);
  }
  return Status::kOk;
}

Status Engine::Unregister(SessionId session, RegistrationId registration) {
  return m_events.Remove(session, registration);
}

Status Engine::Poll(SessionId session, PollResult& result) {
  result = m_events.Take(session);
  return result.dropped != 0 ? Status::kEventsDropped : Status::kOk;
}

}  // namespace jobd
