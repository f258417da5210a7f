// Who owns the device's volatile state, and its end with its owner: the
// attachments a session made, the bits it set in place, the jobs it runs.
// Nothing a session that has ended wrote may go on looking current, and at
// start nothing volatile of the last run does.
#include <algorithm>

#include "engine/engine.h"

namespace jobd {
namespace {

std::uint32_t WordOf(const ItemValue& value) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4 && i < value.bytes.size(); ++i) {
    word |= static_cast<std::uint32_t>(value.bytes[i]) << (8 * i);
  }
  return word;
}

ItemValue WordValue(std::uint32_t word) {
  return ItemValue{ItemType::kInt32,
                   {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                    static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)}};
}

std::uint32_t UnionOf(const std::map<SessionId, std::uint32_t>& claims) {
  std::uint32_t bits = 0;
  for (const auto& [session, owned] : claims) {
    bits |= owned;
  }
  return bits;
}

// The state a plain write gives a job, when it writes one.
std::optional<std::uint32_t> WrittenJobState(std::span<const ItemWrite> writes) {
  std::optional<std::uint32_t> state;
  for (const ItemWrite& write : writes) {
    if (write.item == kItemJobState && write.instance == 0 && write.bytes.size() == 4 &&
        write.type == static_cast<std::uint8_t>(ItemType::kInt32)) {
      state = WordOf(ItemValue{ItemType::kInt32, write.bytes});
    }
  }
  return state;
}

}  // namespace

std::map<ItemKey, Engine::BitClaims> Engine::ClaimsAfterWrite(SessionId session, ObjectId object,
                                                              std::span<const ItemWrite> writes,
                                                              const BitsRequest* bits) const {
  std::map<ItemKey, BitClaims> after;
  for (const ItemWrite& write : writes) {
    const ItemKey key{object, write.item, write.instance};
    const auto known = m_bitClaims.find(key);
    if (bits == nullptr) {
      // A whole value written: its bits are nobody's any more.
      if (known != m_bitClaims.end()) {
        after[key] = {};
      }
      continue;
    }
    BitClaims claims = known != m_bitClaims.end() ? known->second : BitClaims{};
    const std::uint32_t cleared = bits->clear & ~bits->set;
    for (auto& [owner, owned] : claims) {
      owned &= ~cleared;
    }
    claims[session] |= bits->set;
    std::erase_if(claims, [](const auto& claim) { return claim.second == 0; });
    after[key] = std::move(claims);
  }
  return after;
}

void Engine::AddClaimRows(const std::map<ItemKey, BitClaims>& claims, ChangeSet& changes) {
  for (const auto& [key, owners] : claims) {
    changes.putBitClaims.emplace_back(key, UnionOf(owners));
  }
}

void Engine::NoteWrite(SessionId session, ObjectId object, std::span<const ItemWrite> writes,
                       std::map<ItemKey, BitClaims> claims) {
  for (auto& [key, owners] : claims) {
    if (owners.empty()) {
      m_bitClaims.erase(key);
    } else {
      m_bitClaims[key] = std::move(owners);
    }
  }
  const ObjectRecord* record = m_world.Find(object);
  const std::optional<std::uint32_t> state = WrittenJobState(writes);
  if (record == nullptr || record->kind != ObjectKind::kJob || !state) {
    return;
  }
  if (IsFinishedJobState(*state)) {
    m_jobRunners.erase(object);
  } else {
    m_jobRunners[object] = session;
  }
}

void Engine::ForgetObjects(std::span<const ObjectId> objects) {
  for (const ObjectId object : objects) {
    m_jobRunners.erase(object);
    m_attachments.erase(object);
    std::erase_if(m_bitClaims, [object](const auto& claim) { return claim.first.object == object; });
  }
}

Status Engine::LeaveState(SessionId session) {
  if (!IsLoggedIn(session)) {
    return Status::kNotLoggedIn;
  }
  for (auto& [key, owners] : m_bitClaims) {
    if (const auto mine = owners.find(session); mine != owners.end()) {
      owners[kStanding] |= mine->second;
      owners.erase(mine);
    }
  }
  for (auto& [device, holders] : m_attachments) {
    if (holders.erase(session) != 0) {
      holders.insert(kStanding);
    }
  }
  for (auto& [job, runner] : m_jobRunners) {
    runner = runner == session ? kStanding : runner;
  }
  return Status::kOk;
}

bool Engine::EndedJobValues(ObjectId job, std::map<ItemKey, ItemValue>& values) const {
  std::optional<ItemValue> state;
  if (StoredOrUnwritten(ItemKey{job, kItemJobState, 0}, state) != Status::kOk) {
    return false;
  }
  if (state && state->type == ItemType::kInt32 && IsFinishedJobState(WordOf(*state))) {
    return true;
  }
  values[ItemKey{job, kItemJobState, 0}] = WordValue(kJobStateEnded);
  values[ItemKey{job, kItemJobStatus, 0}] = WordValue(kJobStatusRunnerEnded);
  return true;
}

// The word with `bits` cleared, as the values written so far leave it.
bool Engine::ClearedWord(const ItemKey& key, std::uint32_t bits, std::map<ItemKey, ItemValue>& values) const {
  if (m_world.Find(key.object) == nullptr) {
    return true;
  }
  std::optional<ItemValue> current;
  if (const auto pending = values.find(key); pending != values.end()) {
    current = pending->second;
  } else if (StoredOrUnwritten(key, current) != Status::kOk) {
    return false;
  }
  if (current && current->type == ItemType::kInt32 && (WordOf(*current) & bits) != 0) {
    values[key] = WordValue(WordOf(*current) & ~bits);
  }
  return true;
}

bool Engine::EndJobsOf(SessionId session, std::map<ItemKey, ItemValue>& values) const {
  for (const auto& [job, runner] : m_jobRunners) {
    if (runner == session && m_world.Find(job) != nullptr && !EndedJobValues(job, values)) {
      return false;
    }
  }
  return true;
}

// Bits another live session (or nobody, left standing) also set stay set.
bool Engine::ClearBitsOf(SessionId session, std::map<ItemKey, ItemValue>& values) const {
  for (const auto& [key, owners] : m_bitClaims) {
    const auto mine = owners.find(session);
    if (mine == owners.end()) {
      continue;
    }
    BitClaims others = owners;
    others.erase(session);
    if (!ClearedWord(key, mine->second & ~UnionOf(others), values)) {
      return false;
    }
  }
  return true;
}

std::vector<ObjectRecord> Engine::DevicesLeftBy(SessionId session) const {
  std::vector<ObjectRecord> devices;
  for (const auto& [device, holders] : m_attachments) {
    const ObjectRecord* record = m_world.Find(device);
    if (holders.size() == 1 && holders.count(session) != 0 && record != nullptr &&
        (record->flags & kFlagPresent) != 0) {
      devices.push_back(*record);
      devices.back().flags &= static_cast<std::uint16_t>(~kFlagPresent);
    }
  }
  return devices;
}

// One commit for all of it, charged to the session's user as its own writes
// were. Whatever happens to the commit, the session owns nothing afterwards.
void Engine::EndOwnedState(SessionId session) {
  std::map<ItemKey, ItemValue> values;
  ChangeSet changes;
  changes.itemsUser = UserOf(session);
  const bool read = EndJobsOf(session, values) && ClearBitsOf(session, values);
  changes.putObjects = DevicesLeftBy(session);
  for (const auto& [key, owners] : m_bitClaims) {
    if (owners.count(session) != 0) {
      BitClaims others = owners;
      others.erase(session);
      changes.putBitClaims.emplace_back(key, UnionOf(others));
    }
  }
  changes.putItems.assign(values.begin(), values.end());
  const bool committed = read && (changes.Empty() || Commit(changes) == Status::kOk);
  std::erase_if(m_jobRunners, [session](const auto& job) { return job.second == session; });
  for (auto& [key, owners] : m_bitClaims) {
    owners.erase(session);
  }
  std::erase_if(m_bitClaims, [](const auto& claim) { return claim.second.empty(); });
  for (auto& [device, holders] : m_attachments) {
    holders.erase(session);
  }
  std::erase_if(m_attachments, [](const auto& attachment) { return attachment.second.empty(); });
  if (!committed) {
    return;
  }
  for (const auto& [key, value] : values) {
    m_events.Notify(key.object, kReasonItemChanged);
  }
  for (const ObjectRecord& device : changes.putObjects) {
    m_events.Notify(kServerObject, kReasonDeviceGone, static_cast<std::uint32_t>(SetKind::kDevices));
    m_events.Notify(device.id, kReasonDeviceGone);
  }
}

Status Engine::EndLastRun(const std::map<ItemKey, std::uint32_t>& leftClaims) {
  std::map<ItemKey, ItemValue> values;
  ChangeSet changes;
  bool read = true;
  m_world.ForEachObject([&](const ObjectRecord& object) {
    if (object.kind == ObjectKind::kDevice && (object.flags & kFlagPresent) != 0) {
      changes.putObjects.push_back(object);
      changes.putObjects.back().flags &= static_cast<std::uint16_t>(~kFlagPresent);
    } else if (object.kind == ObjectKind::kJob) {
      read = read && EndedJobValues(object.id, values);
    }
  });
  for (const auto& [key, bits] : leftClaims) {
    read = read && ClearedWord(key, bits, values);
    changes.putBitClaims.emplace_back(key, 0);
  }
  if (!read) {
    return Status::kStorageError;
  }
  changes.putItems.assign(values.begin(), values.end());
  return changes.Empty() ? Status::kOk : Commit(changes);
}

}  // namespace jobd
