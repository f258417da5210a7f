// Registrations, coalescing and the bounded queues.
#include "engine/events.h"

#include <algorithm>

#include "engine/ids.h"

namespace jobd {

// Keeps registrations in m_registrations by id, with m_byObject as an index from object to ids, so
// Notify visits just the registrations on the changed object. Matching ones pass through Enqueue
// into the session's queue, which Take empties. A queue holds the waiting ids in order and their
// events in pending; both must hold the same ids, each once.
Status EventHub::Add(const Registration& registration, RegistrationId& id) {
  if (CountOf(registration.session) >= m_maxPerSession) {
    return Status::kTooManyRegistrations;
  }
  id = TakeFreeId(m_nextId, [this](RegistrationId candidate) { return m_registrations.count(candidate) != 0; });
  m_registrations[id] = registration;
  m_byObject.emplace(registration.object, id);
  return Status::kOk;
}

Status EventHub::Remove(SessionId session, RegistrationId id) {
  const auto it = m_registrations.find(id);
  if (it == m_registrations.end() || it->second.session != session) {
    return Status::kBadHandle;
  }
  // Several registrations can share one object, so only the index entry with this id goes.
  const auto [first, last] = m_byObject.equal_range(it->second.object);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second == id) {
      m_byObject.erase(entry);
      break;
    }
  }
  m_registrations.erase(it);
  const auto queue = m_queues.find(session);
  // An erased pending event proves the id is in order too, so the find below cannot miss.
  if (queue != m_queues.end() && queue->second.pending.erase(id) != 0) {
    auto& order = queue->second.order;
    order.erase(std::find(order.begin(), order.end(), id));
  }
  return Status::kOk;
}

void EventHub::RemoveSession(SessionId session) {
  // Ids are collected first because Remove erases from the map this loop walks.
  std::vector<RegistrationId> ids;
  for (const auto& [id, registration] : m_registrations) {
    if (registration.session == session) {
      ids.push_back(id);
    }
  }
  for (const RegistrationId id : ids) {
    Remove(session, id);
  }
  m_queues.erase(session);
}

void EventHub::Notify(ObjectId object, std::uint32_t reasons, std::uint32_t setKind) {
  const auto [first, last] = m_byObject.equal_range(object);
  for (auto entry = first; entry != last; ++entry) {
    // Relies on Add and Remove keeping both maps in step: at() throws for an indexed id without a
    // registration.
    const Registration& registration = m_registrations.at(entry->second);
    const bool matches = registration.scope == kScopeObject ||
                         (registration.scope == kScopeSet && setKind != 0 && registration.setKind == setKind);
    if (matches) {
      Enqueue(entry->second, registration, reasons);
    }
  }
}

void EventHub::NotifyOne(RegistrationId id, std::uint32_t reasons) {
  const auto it = m_registrations.find(id);
  if (it != m_registrations.end()) {
    Enqueue(id, it->second, reasons);
  }
}

PollResult EventHub::Take(SessionId session) {
  PollResult result;
  const auto it = m_queues.find(session);
  if (it == m_queues.end()) {
    return result;
  }
  Queue& queue = it->second;
  for (const RegistrationId id : queue.order) {
    result.events.push_back(queue.pending.at(id));
  }
  result.dropped = queue.dropped;
  // A fresh queue also resets dropped, so each loss is reported once.
  queue = Queue{};
  return result;
}

void EventHub::Enqueue(RegistrationId id, const Registration& registration, std::uint32_t reasons) {
  Queue& queue = m_queues[registration.session];
  const auto pending = queue.pending.find(id);
  // Merging comes before the limit check, so a full queue loses nothing here. Reasons 0x2 then 0x4
  // leave one event with 0x6 and 2 changes, at its original place.
  if (pending != queue.pending.end()) {
    pending->second.reasons |= reasons;
    ++pending->second.changes;
    return;
  }
  // A full queue loses its oldest event, visibly: the next poll reports it.
  if (queue.order.size() >= m_maxQueued) {
    // With a limit of 2 and ids 5 and 6 waiting, id 7 pushes out 5. The pending entry goes first,
    // while front() still names it.
    queue.pending.erase(queue.order.front());
    queue.order.pop_front();
    ++queue.dropped;
  }
  queue.order.push_back(id);
  queue.pending.emplace(id, Event{id, registration.object, reasons, 1});
}

std::uint32_t EventHub::CountOf(SessionId session) const {
  return static_cast<std::uint32_t>(
      std::count_if(m_registrations.begin(), m_registrations.end(),
                    [session](const auto& entry) { return entry.second.session == session; }));
}

}  // namespace jobd
