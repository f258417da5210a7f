// Member sets and attribute sets: snapshots a session holds until it
// releases them, each kind defined on one kind of object.
#include <algorithm>

#include "engine/engine.h"
#include "engine/ids.h"

namespace jobd {
namespace {

struct SetKindRule {
  SetKind kind;
  ObjectKind on;
};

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

std::vector<AttributeRecord> Engine::AttributeMembers(ObjectId object, std::uint32_t item) const {
  std::vector<AttributeRecord> records;
  if (object == kServerObject && item == kAttrConnectedApps) {
    // The connected applications: one record per logged-in application session.
    for (const auto& [id, session] : m_sessions) {
      if (session.loggedIn && session.kind == ClientKind::kApplication) {
        records.push_back(AttributeRecord{object, item, id});
      }
    }
    return records;
  }
  for (const std::uint32_t instance : m_world.Instances(object, item)) {
    records.push_back(AttributeRecord{object, item, instance});
  }
  return records;
}

Status Engine::StoreSet(SessionId session, OpenSet set, SetId& id, std::uint32_t& count) {
  Session* state = FindSession(session);
  if (state == nullptr) {
    return Status::kBadState;
  }
  if (state->sets.size() >= m_limits.maxOpenSets) {
    return Status::kTooManySets;
  }
  // Each set is a copy: one user's sessions together may not hold more.
  if (OpenSetBytesOf(state->user) + SetBytes(set) > m_limits.maxSetBytesPerUser) {
    return Status::kSetQuotaExceeded;
  }
  id = TakeFreeId(m_nextSet, [this](SetId candidate) {
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [candidate](const auto& entry) { return entry.second.sets.count(candidate) != 0; });
  });
  count = static_cast<std::uint32_t>(set.attribute ? set.records.size() : set.members.size());
  state->sets[id] = std::move(set);
  return Status::kOk;
}

Status Engine::EstablishSet(SessionId session, std::uint32_t kind, ObjectId object, SetId& set, std::uint32_t& count) {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ObjectRecord& record = *m_world.Find(object);
  if (!SetKindFits(kind, record)) {
    return Status::kBadSetKind;
  }
  OpenSet open;
  open.members = SetMembers(kind, record);
  return StoreSet(session, std::move(open), set, count);
}

Status Engine::EstablishAttributeSet(SessionId session, ObjectId object, std::uint32_t kind, std::uint32_t item,
                                     SetId& set, std::uint32_t& count) {
  if (kind != kAttributeSetKind) {
    return Status::kBadSetKind;
  }
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  OpenSet open;
  open.attribute = true;
  open.records = AttributeMembers(object, item);
  return StoreSet(session, std::move(open), set, count);
}

std::size_t Engine::SetBytes(const OpenSet& set) {
  return set.attribute ? set.records.size() * sizeof(AttributeRecord) : set.members.size() * sizeof(ObjectId);
}

std::size_t Engine::OpenSetBytesOf(ObjectId user) const {
  std::size_t bytes = 0;
  for (const auto& [id, session] : m_sessions) {
    if (session.loggedIn && session.user == user) {
      for (const auto& [setId, set] : session.sets) {
        bytes += SetBytes(set);
      }
    }
  }
  return bytes;
}

const Engine::OpenSet* Engine::FindSet(SessionId session, SetId set) const {
  const Session* state = FindSession(session);
  if (state == nullptr) {
    return nullptr;
  }
  const auto it = state->sets.find(set);
  return it == state->sets.end() ? nullptr : &it->second;
}

Status Engine::GetSetMember(SessionId session, SetId set, std::uint32_t index, ObjectId& member) const {
  const OpenSet* open = FindSet(session, set);
  if (open == nullptr || open->attribute) {
    return Status::kBadHandle;
  }
  if (index >= open->members.size()) {
    return Status::kIndexOutOfRange;
  }
  member = open->members[index];
  return Status::kOk;
}

Status Engine::GetAttribute(SessionId session, SetId set, std::uint32_t index, AttributeRecord& record) const {
  const OpenSet* open = FindSet(session, set);
  if (open == nullptr || !open->attribute) {
    return Status::kBadHandle;
  }
  if (index >= open->records.size()) {
    return Status::kIndexOutOfRange;
  }
  record = open->records[index];
  return Status::kOk;
}

Status Engine::ReleaseSet(SessionId session, SetId set) {
  Session* state = FindSession(session);
  if (state == nullptr || state->sets.erase(set) == 0) {
    return Status::kBadHandle;
  }
  return Status::kOk;
}

}  // namespace jobd
