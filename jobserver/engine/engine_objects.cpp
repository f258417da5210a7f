// Devices that come and go, jobs, faxes in folders, failed jobs with their
// examined mark, and the folder record.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"

namespace jobd {
namespace {

// The set kind that a member of an object of this kind belongs to.
std::uint32_t MemberSetKind(ObjectKind containerKind) {
  switch (containerKind) {
    case ObjectKind::kFolder:
      return static_cast<std::uint32_t>(SetKind::kFolderContents);
    case ObjectKind::kUser:
      return static_cast<std::uint32_t>(SetKind::kUserFolders);
    case ObjectKind::kFailedJobs:
      return static_cast<std::uint32_t>(SetKind::kFailedJobs);
    case ObjectKind::kDevice:
      return static_cast<std::uint32_t>(SetKind::kDeviceJobs);
    default:
      return 0;
  }
}

// Writes the value low byte first, so the layout does not depend on the machine: 0x01020304
// becomes 04 03 02 01. The offset must leave room for four bytes, as nothing is checked here.
void PutWord(FolderRecord& record, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

ItemValue Int32Value(std::uint32_t value) {
  return ItemValue{ItemType::kInt32,
                   {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)}};
}

bool IsPresent(const ObjectRecord& object) { return (object.flags & kFlagPresent) != 0; }

}  // namespace

// Takes the first direct child of the user that is a folder with the wanted subtype; folder is
// left untouched unless the result is kOk. NewUser makes a user its own owner, so CheckAccess
// turns away the sessions of other users.
Status Engine::GetUserFolder(SessionId session, ObjectId user, std::uint32_t type, ObjectId& folder) const {
  if (const Status status = CheckAccess(session, user); status != Status::kOk) {
    return status;
  }
  // Find cannot return null here, because CheckAccess has already answered kNotFound for an
  // unknown id.
  if (m_world.Find(user)->kind != ObjectKind::kUser) {
    return Status::kNotPermitted;
  }
  for (const ObjectId child : m_world.Children(user)) {
    const ObjectRecord* record = m_world.Find(child);
    if (record->kind == ObjectKind::kFolder && record->subtype == type) {
      folder = child;
      return Status::kOk;
    }
  }
  return Status::kNotFound;
}

// Builds a fixed binary record: five words at offsets 0 to 16, the name from offset 20 and a
// one-byte mark at 120.
Status Engine::ReadFolderRecord(SessionId session, ObjectId folder, FolderRecord& record) const {
  if (const Status status = CheckAccess(session, folder); status != Status::kOk) {
    return status;
  }
  const ObjectRecord* object = m_world.Find(folder);
  if (object->kind != ObjectKind::kFolder) {
    return Status::kNotPermitted;
  }
  std::uint32_t unexamined = 0;
  // The status can be ignored: access and kind were checked above, and those are the two things
  // CountUnexamined can refuse.
  CountUnexamined(session, folder, unexamined);
  // Clearing first gives the unused bytes a defined value and supplies the zero after the name.
  record.fill(0);
  PutWord(record, 0, object->id);
  PutWord(record, 4, object->owner);
  PutWord(record, 8, object->subtype);
  PutWord(record, 12, static_cast<std::uint32_t>(m_world.Children(folder).size()));
  PutWord(record, 16, unexamined);
  // At most 63 bytes are copied, ending at offset 82, so byte 83 stays zero and even a cut name is
  // terminated. A name of 70 bytes loses its last 7.
  std::memcpy(&record[20], object->name.data(), std::min<std::size_t>(object->name.size(), 63));
  record[120] = unexamined != 0 ? 1 : 0;
  return Status::kOk;
}

// Counts the direct children that lack kFlagExamined, so an empty container gives 0. The two kinds
// let through are the containers of faxes and failed jobs, which are the objects SetExamined
// accepts.
Status Engine::CountUnexamined(SessionId session, ObjectId object, std::uint32_t& count) const {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ObjectKind kind = m_world.Find(object)->kind;
  if (kind != ObjectKind::kFolder && kind != ObjectKind::kFailedJobs) {
    return Status::kNotPermitted;
  }
  count = 0;
  for (const ObjectId child : m_world.Children(object)) {
    count += (m_world.Find(child)->flags & kFlagExamined) == 0 ? 1 : 0;
  }
  return Status::kOk;
}

// Picks the present device with the lowest sequence, the one attached longest without a break,
// because AttachDevice gives a new number at each arrival. With sequences 4 and 7 present, 4 wins.
Status Engine::GetDeviceId(ObjectId& device) const {
  const ObjectRecord* first = nullptr;
  m_world.ForEachObject([&first](const ObjectRecord& object) {
    if (object.kind == ObjectKind::kDevice && IsPresent(object) &&
        (first == nullptr || object.sequence < first->sequence)) {
      first = &object;
    }
  });
  if (first == nullptr) {
    return Status::kDeviceAbsent;
  }
  device = first->id;
  return Status::kOk;
}

Status Engine::CheckDevice(ObjectId device) const {
  const ObjectRecord* record = m_world.Find(device);
  const bool there = record != nullptr && record->kind == ObjectKind::kDevice && IsPresent(*record);
  return there ? Status::kOk : Status::kDeviceAbsent;
}

Status Engine::AttachDevice(SessionId session, const DeviceIdentity& identity, ObjectId& device) {
  if (identity.name.empty() || identity.name.size() > m_limits.maxNameLength ||
      identity.name.find('\0') != std::string::npos) {
    return Status::kBadArgument;
  }
  // A device attached again under its name is the same object, items kept.
  const ObjectRecord* known = nullptr;
  for (const ObjectId child : m_world.Children(kServerObject)) {
    const ObjectRecord* record = m_world.Find(child);
    if (record->kind == ObjectKind::kDevice && record->name == identity.name) {
      known = record;
    }
  }
  ChangeSet changes;
  Counters counters = m_world.GetCounters();
  ObjectRecord record;
  if (known != nullptr) {
    record = *known;
  } else {
    record.id = AllocateId(counters);
    if (record.id == 0) {
      return Status::kTooManyObjects;
    }
    record.kind = ObjectKind::kDevice;
    record.container = kServerObject;
    record.name = identity.name;
  }
  const bool arrives = !IsPresent(record);
  if (arrives) {
    record.flags |= kFlagPresent;
    record.sequence = counters.nextSequence++;
  }
  changes.putObjects.push_back(record);
  changes.putCounters = true;
  changes.counters = counters;
  changes.putItems.emplace_back(ItemKey{record.id, kItemModel, 0}, Int32Value(identity.model));
  changes.putItems.emplace_back(ItemKey{record.id, kItemName, 0},
                                ItemValue{ItemType::kText, {identity.name.begin(), identity.name.end()}});
  changes.putItems.emplace_back(ItemKey{record.id, kItemPort, 0},
                                ItemValue{ItemType::kBytes, {identity.port.begin(), identity.port.end()}});
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  device = record.id;
  m_attachments[device].insert(session);
  if (arrives) {
    m_events.Notify(kServerObject, kReasonDeviceAttached, static_cast<std::uint32_t>(SetKind::kDevices));
  }
  m_events.Notify(device, (arrives ? std::uint32_t{kReasonDeviceAttached} : 0u) | kReasonItemChanged);
  return Status::kOk;
}

Status Engine::DetachDevice(ObjectId device) {
  const ObjectRecord* known = m_world.Find(device);
  if (known == nullptr || known->kind != ObjectKind::kDevice) {
    return Status::kNotFound;
  }
  if (!IsPresent(*known)) {
    return Status::kDeviceAbsent;
  }
  ObjectRecord record = *known;
  record.flags &= static_cast<std::uint16_t>(~kFlagPresent);
  ChangeSet changes;
  changes.putObjects.push_back(record);
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  m_attachments.erase(device);
  m_events.Notify(kServerObject, kReasonDeviceGone, static_cast<std::uint32_t>(SetKind::kDevices));
  m_events.Notify(device, kReasonDeviceGone);
  return Status::kOk;
}

// Decides which kind may be created in which container. An empty name passes here, unlike in
// AttachDevice.
Status Engine::CheckNewObject(SessionId session, ObjectKind kind, ObjectId container, const std::string& name) const {
  if (name.size() > m_limits.maxNameLength || name.find('\0') != std::string::npos) {
    return Status::kBadArgument;
  }
  if (const Status status = CheckAccess(session, container); status != Status::kOk) {
    return status;
  }
  const ObjectKind containerKind = m_world.Find(container)->kind;
  switch (kind) {
    case ObjectKind::kJob:
      return containerKind == ObjectKind::kDevice ? Status::kOk : Status::kNotPermitted;
    case ObjectKind::kFax:
      return containerKind == ObjectKind::kFolder ? Status::kOk : Status::kNotPermitted;
    case ObjectKind::kFailedJob:
      return containerKind == ObjectKind::kFailedJobs ? Status::kOk : Status::kNotPermitted;
    case ObjectKind::kFolder:
      // The container has to be the session's own user, so a folder cannot be placed inside
      // another folder.
      return container == UserOf(session) ? Status::kOk : Status::kNotPermitted;
    default:
      return Status::kNotPermitted;
  }
}

Status Engine::CreateObject(SessionId session, ObjectKind kind, ObjectId container, std::uint32_t subtype,
                            const std::string& name, ObjectId& object) {
  if (const Status status = CheckNewObject(session, kind, container, name); status != Status::kOk) {
    return status;
  }
  if (kind == ObjectKind::kJob && !IsJobKind(subtype)) {
    return Status::kBadArgument;
  }
  Counters counters = m_world.GetCounters();
  ObjectRecord record;
  record.id = AllocateId(counters);
  if (record.id == 0) {
    return Status::kTooManyObjects;
  }
  record.kind = kind;
  record.container = container;
  record.owner = m_world.Find(container)->owner;
  record.subtype = kind == ObjectKind::kFolder || kind == ObjectKind::kJob ? subtype : 0;
  record.name = name;
  ChangeSet changes;
  changes.putObjects.push_back(record);
  changes.putCounters = true;
  changes.counters = counters;
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  object = record.id;
  if (kind == ObjectKind::kJob) {
    m_jobRunners[object] = session;
  }
  NotifyMembership(record, kReasonMemberAdded);
  return Status::kOk;
}

Status Engine::DeleteObject(SessionId session, ObjectId object) {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ObjectRecord record = *m_world.Find(object);
  static constexpr ObjectKind kDeletable[] = {ObjectKind::kFolder, ObjectKind::kJob, ObjectKind::kFax,
                                              ObjectKind::kFailedJob};
  if (std::find(std::begin(kDeletable), std::end(kDeletable), record.kind) == std::end(kDeletable)) {
    return Status::kNotPermitted;
  }
  ChangeSet changes;
  const auto& children = m_world.Children(object);
  changes.deleteObjects.assign(children.begin(), children.end());
  changes.deleteObjects.push_back(object);
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  ForgetObjects(changes.deleteObjects);
  for (const ObjectId gone : changes.deleteObjects) {
    m_events.Notify(gone, kReasonObjectDeleted);
  }
  NotifyMembership(record, kReasonMemberRemoved);
  return Status::kOk;
}

Status Engine::SetExamined(SessionId session, ObjectId object, bool examined) {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  ObjectRecord record = *m_world.Find(object);
  if (record.kind != ObjectKind::kFax && record.kind != ObjectKind::kFailedJob) {
    return Status::kNotPermitted;
  }
  // Setting the mark to the value it already has succeeds without a commit or an event.
  if (((record.flags & kFlagExamined) != 0) == examined) {
    return Status::kOk;
  }
  // The test above showed that the flag differs from the wanted value, so flipping it sets it
  // correctly.
  record.flags ^= kFlagExamined;
  ChangeSet changes;
  changes.putObjects.push_back(record);
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  m_events.Notify(object, kReasonItemChanged);
  NotifyMembership(record, kReasonMemberChanged);
  return Status::kOk;
}

Status Engine::GetObjectInfo(SessionId session, ObjectId object, ObjectRecord& info) const {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  info = *m_world.Find(object);
  return Status::kOk;
}

// Tells those watching the container, under the set kind its members belong to. It takes a record
// instead of an id so that DeleteObject can call it once the member is gone.
void Engine::NotifyMembership(const ObjectRecord& member, std::uint32_t reason) {
  const ObjectRecord* container = m_world.Find(member.container);
  if (container != nullptr) {
    m_events.Notify(container->id, reason, MemberSetKind(container->kind));
  }
}

}  // namespace jobd
