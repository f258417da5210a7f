// Event registrations and the per-session event queues. A registration binds
// (object, scope, set kind) to a session; every change of the object queues
// one event for it, and changes before the session's next poll coalesce into
// that one event. Each queue is bounded: when it is full the oldest event is
// dropped and counted, and the next poll reports the loss.
// Owned by the engine's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/status.h"
#include "engine/types.h"

namespace jobd {

struct Registration {
  SessionId session = 0;
  ObjectId object = 0;
  std::uint32_t scope = kScopeObject;
  std::uint32_t setKind = 0;  // with kScopeSet: which set of the object
};

struct PollResult {
  std::vector<Event> events;  // in the order their first change happened
  std::uint32_t dropped = 0;  // events lost to the queue limit since the last poll
};

class EventHub {
 public:
  EventHub(std::uint32_t maxPerSession, std::uint32_t maxQueued)
      : m_maxPerSession(maxPerSession), m_maxQueued(maxQueued) {}

  // A new registration, or TOO_MANY_REGISTRATIONS when the session holds its limit.
  Status Add(const Registration& registration, RegistrationId& id);
  // BAD_HANDLE when the session holds no such registration. Its pending event goes too.
  Status Remove(SessionId session, RegistrationId id);
  // Forgets every registration and the queue of a session that ends.
  void RemoveSession(SessionId session);
  // Queues `reasons` for every registration on `object` of object scope, and
  // for those of set scope whose set kind is `setKind` (0: no set changed).
  void Notify(ObjectId object, std::uint32_t reasons, std::uint32_t setKind = 0);
  // Queues `reasons` for one registration.
  void NotifyOne(RegistrationId id, std::uint32_t reasons);
  // Hands out and clears the session's pending events.
  PollResult Take(SessionId session);

 private:
  struct Queue {
    std::deque<RegistrationId> order;
    std::unordered_map<RegistrationId, Event> pending;
    std::uint32_t dropped = 0;
  };

  void Enqueue(RegistrationId id, const Registration& registration, std::uint32_t reasons);
  std::uint32_t CountOf(SessionId session) const;

  std::uint32_t m_maxPerSession;
  std::uint32_t m_maxQueued;
  RegistrationId m_nextId = 1;
  std::map<RegistrationId, Registration> m_registrations;
  std::multimap<ObjectId, RegistrationId> m_byObject;
  std::unordered_map<SessionId, Queue> m_queues;
};

}  // namespace jobd
