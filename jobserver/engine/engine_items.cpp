// Data items (object, item, instance) with their type codes, the bits of
// 32-bit items, and the server's resource strings.
#include <algorithm>
#include <set>

#include "engine/engine.h"
#include "engine/job_items.h"

namespace jobd {
namespace {

// The fixed size of an integer type, 0 for the others.
std::uint16_t IntegerSize(ItemType type) {
  switch (type) {
    case ItemType::kInt16:
      return 2;
    case ItemType::kInt32:
      return 4;
    default:
      return 0;
  }
}

std::uint32_t LoadWord(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  return value;
}

std::vector<std::uint8_t> StoreWord(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

ItemReadResult ReadOne(const ItemValue* value, const ItemRead& read) {
  ItemReadResult result;
  if (!IsItemType(read.type)) {
    result.status = Status::kBadArgument;
    return result;
  }
  const auto type = static_cast<ItemType>(read.type);
  if (value == nullptr) {
    result.status = Status::kItemNotFound;
  } else if (value->type != type) {
    result.status = Status::kTypeMismatch;
  } else if (type == ItemType::kText) {
    // A text is cut to fit the caller's buffer with its terminating zero.
    if (read.size == 0) {
      result.status = Status::kSizeMismatch;
    } else {
      const std::size_t length = std::min<std::size_t>(value->bytes.size(), read.size - 1u);
      result.bytes.assign(value->bytes.begin(), value->bytes.begin() + static_cast<std::ptrdiff_t>(length));
    }
  } else if (read.size != value->bytes.size()) {
    result.status = Status::kSizeMismatch;
  } else {
    result.bytes = value->bytes;
  }
  return result;
}

}  // namespace

Status Engine::ReadItems(SessionId session, ObjectId object, std::span<const ItemRead> reads,
                         std::vector<ItemReadResult>& results) const {
  results.clear();
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  Status overall = Status::kOk;
  for (const ItemRead& read : reads) {
    results.push_back(ReadOne(StoredOrUnwritten(ItemKey{object, read.item, read.instance}), read));
    if (overall == Status::kOk) {
      overall = results.back().status;
    }
  }
  return overall;
}

const ItemValue* Engine::StoredOrUnwritten(const ItemKey& key) const {
  if (const ItemValue* stored = m_world.FindItem(key)) {
    return stored;
  }
  const ObjectRecord* object = m_world.Find(key.object);
  if (object != nullptr && object->kind == ObjectKind::kJob) {
    return UnwrittenJobItem(object->subtype, key.item, key.instance);
  }
  return nullptr;
}

Status Engine::CheckWrite(const ItemWrite& write, ItemValue& value) const {
  if (!IsItemType(write.type)) {
    return Status::kBadArgument;
  }
  value.type = static_cast<ItemType>(write.type);
  if (const std::uint16_t fixed = IntegerSize(value.type); fixed != 0) {
    if (write.size != fixed || write.bytes.size() != fixed) {
      return Status::kSizeMismatch;
    }
    value.bytes = write.bytes;
    return Status::kOk;
  }
  if (write.size == 0 || write.bytes.size() > write.size) {
    return Status::kSizeMismatch;
  }
  if (value.type == ItemType::kText) {
    // A text ends at its first zero and keeps room for one within `size`.
    const auto zero = std::find(write.bytes.begin(), write.bytes.end(), std::uint8_t{0});
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(zero - write.bytes.begin()), write.size - 1u);
    value.bytes.assign(write.bytes.begin(), write.bytes.begin() + static_cast<std::ptrdiff_t>(length));
  } else {
    if (write.bytes.size() != write.size) {
      return Status::kSizeMismatch;
    }
    value.bytes = write.bytes;
  }
  return value.bytes.size() > m_limits.maxValueSize ? Status::kValueTooLarge : Status::kOk;
}

std::uint32_t Engine::CountNewItems(ObjectId object, std::span<const ItemWrite> writes) const {
  std::set<ItemKey> added;
  for (const ItemWrite& write : writes) {
    const ItemKey key{object, write.item, write.instance};
    if (m_world.FindItem(key) == nullptr) {
      added.insert(key);
    }
  }
  return static_cast<std::uint32_t>(added.size());
}

Status Engine::WriteItems(SessionId session, ObjectId object, std::span<const ItemWrite> writes,
                          std::size_t& failedIndex) {
  failedIndex = writes.size();
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  ChangeSet changes;
  for (std::size_t index = 0; index < writes.size(); ++index) {
    ItemValue value;
    if (const Status status = CheckWrite(writes[index], value); status != Status::kOk) {
      failedIndex = index;
      return status;
    }
    changes.putItems.emplace_back(ItemKey{object, writes[index].item, writes[index].instance}, std::move(value));
  }
  if (m_world.ItemCount(object) + CountNewItems(object, writes) > m_limits.maxItemsPerObject) {
    return Status::kTooManyItems;
  }
  const ItemKey shutdownKey{kServerObject, kItemShutdownState, 0};
  const ItemValue* current = m_world.FindItem(shutdownKey);
  const ItemValue oldShutdownState = current != nullptr ? *current : ItemValue{ItemType::kInt16, {}};
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  NotifyItemsChanged(object, writes, oldShutdownState);
  return Status::kOk;
}

void Engine::NotifyItemsChanged(ObjectId object, std::span<const ItemWrite> writes, const ItemValue& oldShutdownState) {
  if (object != kServerObject) {
    m_events.Notify(object, kReasonItemChanged);
    return;
  }
  // The server's registrations hear of its data only when the shutdown state changes.
  const bool touched = std::any_of(writes.begin(), writes.end(), [](const ItemWrite& write) {
    return write.item == kItemShutdownState && write.instance == 0;
  });
  const ItemValue* now = m_world.FindItem(ItemKey{kServerObject, kItemShutdownState, 0});
  const bool changed = now == nullptr ? !oldShutdownState.bytes.empty() : !(*now == oldShutdownState);
  if (touched && changed) {
    m_events.Notify(kServerObject, kReasonShutdownState);
  }
}

Status Engine::ChangeBits(SessionId session, ObjectId object, std::uint32_t item, std::uint32_t instance,
                          std::uint32_t set, std::uint32_t clear, BitsChange& change) {
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ItemValue* current = StoredOrUnwritten(ItemKey{object, item, instance});
  if (current != nullptr && current->type != ItemType::kInt32) {
    return Status::kTypeMismatch;
  }
  const std::uint32_t before = current != nullptr ? LoadWord(current->bytes) : 0;
  const std::uint32_t after = (before & ~clear) | set;
  // Nothing runs between this read and the commit: the engine has one thread.
  const ItemWrite write{item, instance, static_cast<std::uint8_t>(ItemType::kInt32), 4, StoreWord(after)};
  std::size_t failedIndex = 0;
  if (const Status status = WriteItems(session, object, std::span(&write, 1), failedIndex); status != Status::kOk) {
    return status;
  }
  change = BitsChange{before, after};
  return Status::kOk;
}

Status Engine::DeleteItem(SessionId session, ObjectId object, std::uint32_t item, std::uint32_t instance) {
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  const ItemKey key{object, item, instance};
  if (m_world.FindItem(key) == nullptr) {
    return Status::kItemNotFound;
  }
  ChangeSet changes;
  changes.deleteItems.push_back(key);
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  if (object != kServerObject) {
    m_events.Notify(object, kReasonItemChanged);
  } else if (item == kItemShutdownState && instance == 0) {
    m_events.Notify(kServerObject, kReasonShutdownState);
  }
  return Status::kOk;
}

Status Engine::ListItems(SessionId session, ObjectId object, std::vector<ItemInfo>& items) const {
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  items.clear();
  for (const auto& [key, value] : m_world.ItemsOf(object)) {
    items.push_back(ItemInfo{key.item, key.instance, static_cast<std::uint8_t>(value->type),
                             static_cast<std::uint32_t>(value->bytes.size())});
  }
  return Status::kOk;
}

Status Engine::WriteString(SessionId session, std::uint32_t number, std::string_view text) {
  StoredString stored{std::string(text.substr(0, text.find('\0'))), UserOf(session)};
  if (stored.text.size() > m_limits.maxValueSize) {
    return Status::kValueTooLarge;
  }
  auto [count, bytes] = m_world.StringUsageOf(stored.user);
  if (const StoredString* old = m_world.FindString(number); old != nullptr && old->user == stored.user) {
    count -= 1;
    bytes -= old->text.size();
  }
  if (count + 1 > m_limits.maxStringsPerUser || bytes + stored.text.size() > m_limits.maxStringBytesPerUser) {
    return Status::kValueQuotaExceeded;
  }
  ChangeSet changes;
  changes.putStrings.emplace_back(number, std::move(stored));
  return Commit(changes);
}

Status Engine::ReadString(std::uint32_t number, std::string& text) const {
  const StoredString* stored = m_world.FindString(number);
  if (stored == nullptr) {
    return Status::kItemNotFound;
  }
  text = stored->text;
  return Status::kOk;
}

}  // namespace jobd
