// Member sets and attribute sets: snapshots a session holds until it
// releases them, each kind defined on one kind of object. A set's rows are
// written to storage once, when it is established; the session keeps only
// its kind and count, so that large sets cost no memory while they are held.
#include <algorithm>

#include "engine/engine.h"
#include "engine/ids.h"

namespace jobd {
namespace {

// Pairs a set kind with the kind of object it may be established on; EstablishSet refuses a pair
// not listed in kSetKinds with kBadSetKind.
struct SetKindRule {
  SetKind kind;
  ObjectKind on;
};

// The server appears twice, for its devices and its users. A new pair goes here and also needs a
// case in SetMembers, unless its members are simply the children of the object.
constexpr SetKindRule kSetKinds[] = {
    {SetKind::kFolderContents, ObjectKind::kFolder}, {SetKind::kUserFolders, ObjectKind::kUser},
    {SetKind::kFailedJobs, ObjectKind::kFailedJobs}, {SetKind::kDevices, ObjectKind::kServer},
    {SetKind::kBaseObjects, ObjectKind::kRoot},      {SetKind::kDeviceJobs, ObjectKind::kDevice},
    {SetKind::kUsers, ObjectKind::kServer},
};

}  // namespace

bool Engine::SetKindFits(std::uint32_t kind, const ObjectRecord& object) const {
  return std::any_of(std::begin(kSetKinds), std::end(kSetKinds), [&](const SetKindRule& rule) {
    return static_cast<std::uint32_t>(rule.kind) == kind && rule.on == object.kind;
  });
}

// Expects a pair that SetKindFits has accepted, as the kind is cast without a check. Kinds without
// a case of their own list the direct children.
std::vector<ObjectId> Engine::SetMembers(std::uint32_t kind, const ObjectRecord& object) const {
  std::vector<ObjectId> members;
  switch (static_cast<SetKind>(kind)) {
    case SetKind::kDevices: {
      std::vector<const ObjectRecord*> devices;
      m_world.ForEachObject([&devices](const ObjectRecord& candidate) {
        if (candidate.kind == ObjectKind::kDevice && (candidate.flags & kFlagPresent) != 0) {
          devices.push_back(&candidate);
        }
      });
      // Sorted by arrival, so index 0 is the device that GetDeviceId picks.
      std::sort(devices.begin(), devices.end(),
                [](const ObjectRecord* a, const ObjectRecord* b) { return a->sequence < b->sequence; });
      for (const ObjectRecord* device : devices) {
        members.push_back(device->id);
      }
      break;
    }
    case SetKind::kBaseObjects:
      m_world.ForEachObject([&members](const ObjectRecord& candidate) {
        if ((candidate.flags & kFlagBase) != 0) {
          members.push_back(candidate.id);
        }
      });
      break;
    case SetKind::kUsers:
      for (const ObjectId child : m_world.Children(object.id)) {
        if (m_world.Find(child)->kind == ObjectKind::kUser) {
          members.push_back(child);
        }
      }
      break;
    default:
      members.assign(m_world.Children(object.id).begin(), m_world.Children(object.id).end());
      break;
  }
  return members;
}

// The connected applications are worked out from the live sessions, with the session id as the
// instance; other items are looked up in the world. No match gives an empty list and kOk.
Status Engine::AttributeMembers(ObjectId object, std::uint32_t item, std::vector<AttributeRecord>& records) const {
  records.clear();
  if (object == kServerObject && item == kAttrConnectedApps) {
    // The connected applications: one record per logged-in application session.
    for (const auto& [id, session] : m_sessions) {
      if (session.loggedIn && session.kind == ClientKind::kApplication) {
        records.push_back(AttributeRecord{object, item, id});
      }
    }
    return Status::kOk;
  }
  std::vector<std::uint32_t> instances;
  if (!m_world.Instances(object, item, instances)) {
    return Status::kStorageError;
  }
  for (const std::uint32_t instance : instances) {
    records.push_back(AttributeRecord{object, item, instance});
  }
  return Status::kOk;
}

// The rows are stored before the session learns of the set, so a storage failure leaves no handle
// without rows. The caller's id and count are set on success alone.
Status Engine::StoreSet(SessionId session, bool attribute, std::span<const AttributeRecord> rows, SetId& id,
                        std::uint32_t& count) {
  Session* state = FindSession(session);
  if (state == nullptr) {
    return Status::kBadState;
  }
  if (state->sets.size() >= m_limits.maxOpenSets) {
    return Status::kTooManySets;
  }
  // Each set keeps its rows until released: one user's sessions together may not hold more.
  if (OpenSetBytesOf(state->user) + SetBytes(attribute, rows.size()) > m_limits.maxSetBytesPerUser) {
    return Status::kSetQuotaExceeded;
  }
  // Rows are stored under the set id without the session, so the id must be free across all
  // sessions, not just in this one.
  const SetId candidate = TakeFreeId(m_nextSet, [this](SetId taken) {
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [taken](const auto& entry) { return entry.second.sets.count(taken) != 0; });
  });
  if (!m_persistence.PutSetRows(candidate, rows)) {
    return Status::kStorageError;
  }
  id = candidate;
  count = static_cast<std::uint32_t>(rows.size());
  state->sets[id] = OpenSet{attribute, count};
  return Status::kOk;
}

// The members are fixed at this moment: objects added later do not appear, and an id read from the
// set may belong to an object deleted since.
Status Engine::EstablishSet(SessionId session, std::uint32_t kind, ObjectId object, SetId& set, std::uint32_t& count) {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ObjectRecord& record = *m_world.Find(object);
  if (!SetKindFits(kind, record)) {
    return Status::kBadSetKind;
  }
  std::vector<AttributeRecord> rows;
  for (const ObjectId member : SetMembers(kind, record)) {
    // Member sets share the row type of attribute sets; item and instance carry nothing here and
    // stay 0.
    rows.push_back(AttributeRecord{member, 0, 0});
  }
  return StoreSet(session, false, rows, set, count);
}

// The stricter CheckItemAccess makes a detached device answer kDeviceAbsent here, while
// EstablishSet can still list its jobs.
Status Engine::EstablishAttributeSet(SessionId session, ObjectId object, std::uint32_t kind, std::uint32_t item,
                                     SetId& set, std::uint32_t& count) {
  if (kind != kAttributeSetKind) {
    return Status::kBadSetKind;
  }
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  std::vector<AttributeRecord> rows;
  if (const Status status = AttributeMembers(object, item, rows); status != Status::kOk) {
    return status;
  }
  return StoreSet(session, true, rows, set, count);
}

// The charge follows from the two things a session keeps about a set, its type and count, so the
// quota can be worked out without reading rows back.
std::size_t Engine::SetBytes(bool attribute, std::size_t count) {
  return count * (attribute ? sizeof(AttributeRecord) : sizeof(ObjectId));
}

// Adds up the sets of the user's logged-in sessions. If two of them hold 600 and 300 bytes under a
// limit of 1000, StoreSet accepts 100 more in either and refuses 101.
std::size_t Engine::OpenSetBytesOf(ObjectId user) const {
  std::size_t bytes = 0;
  for (const auto& [id, session] : m_sessions) {
    if (session.loggedIn && session.user == user) {
      for (const auto& [setId, set] : session.sets) {
        bytes += SetBytes(set.attribute, set.count);
      }
    }
  }
  return bytes;
}

// Looks in the given session alone, so a handle that belongs to another session gives null.
const Engine::OpenSet* Engine::FindSet(SessionId session, SetId set) const {
  const Session* state = FindSession(session);
  if (state == nullptr) {
    return nullptr;
  }
  const auto it = state->sets.find(set);
  return it == state->sets.end() ? nullptr : &it->second;
}

// Indexes start at 0, so a set of 3 takes 0 to 2 and an empty set takes none. An attribute set is
// refused with kBadHandle, and GetAttribute does the reverse.
Status Engine::GetSetMember(SessionId session, SetId set, std::uint32_t index, ObjectId& member) const {
  const OpenSet* open = FindSet(session, set);
  if (open == nullptr || open->attribute) {
    return Status::kBadHandle;
  }
  if (index >= open->count) {
    return Status::kIndexOutOfRange;
  }
  AttributeRecord row;
  if (!m_persistence.SetRow(set, index, row)) {
    return Status::kStorageError;
  }
  member = row.object;
  return Status::kOk;
}

Status Engine::GetAttribute(SessionId session, SetId set, std::uint32_t index, AttributeRecord& record) const {
  const OpenSet* open = FindSet(session, set);
  if (open == nullptr || !open->attribute) {
    return Status::kBadHandle;
  }
  if (index >= open->count) {
    return Status::kIndexOutOfRange;
  }
  return m_persistence.SetRow(set, index, record) ? Status::kOk : Status::kStorageError;
}

// The erase also proves that this session holds the set, so it must come before the rows are
// dropped; otherwise one session could drop the rows of another.
Status Engine::ReleaseSet(SessionId session, SetId set) {
  Session* state = FindSession(session);
  if (state == nullptr || state->sets.erase(set) == 0) {
    return Status::kBadHandle;
  }
  m_persistence.DropSetRows(set);
  return Status::kOk;
}

// The ids are known from this map, so the rows have to be dropped before it is cleared.
void Engine::ReleaseSets(Session& session) {
  for (const auto& [id, set] : session.sets) {
    m_persistence.DropSetRows(id);
  }
  session.sets.clear();
}

}  // namespace jobd
