// Data items (object, item, instance) with their type codes, the bits of
// 32-bit items, and the server's resource strings.
#include <algorithm>
#include <optional>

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
    // The 0 sends CheckWrite past its fixed-size branch to the checks for values of variable
    // length.
    default:
      return 0;
  }
}

// Puts the word together with the lowest byte first, whatever the machine's byte order: 01 02 00
// 00 gives 0x0201, or 513. Bytes missing from a short value count as 0.
std::uint32_t LoadWord(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  return value;
}

// The inverse of LoadWord: 513 becomes 01 02 00 00. It yields four bytes even for small values, as
// CheckWrite demands of a 32-bit item.
std::vector<std::uint8_t> StoreWord(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Appends one entry's result, its bytes cut or checked against the caller's buffer.
void ReadOne(const ItemValue* value, const ItemRead& read, ItemReadResults& results) {
  ItemReadResults::Result& result = results.results.emplace_back();
  result.offset = static_cast<std::uint32_t>(results.bytes.size());
  if (!IsItemType(read.type)) {
    result.status = Status::kBadArgument;
    return;
  }
  const auto type = static_cast<ItemType>(read.type);
  std::size_t length = 0;
  if (value == nullptr) {
    result.status = Status::kItemNotFound;
  } else if (value->type != type) {
    result.status = Status::kTypeMismatch;
  } else if (type == ItemType::kText) {
    // A text is cut to fit the caller's buffer with its terminating zero.
    if (read.size == 0) {
      result.status = Status::kSizeMismatch;
    } else {
      length = std::min<std::size_t>(value->bytes.size(), read.size - 1u);
    }
  } else if (read.size != value->bytes.size()) {
    result.status = Status::kSizeMismatch;
  } else {
    length = value->bytes.size();
  }
  if (length != 0) {
    results.bytes.insert(results.bytes.end(), value->bytes.begin(),
                         value->bytes.begin() + static_cast<std::ptrdiff_t>(length));
  }
  result.length = static_cast<std::uint32_t>(length);
}

}  // namespace

Status Engine::ReadItems(SessionId session, ObjectId object, std::span<const ItemRead> reads,
                         ItemReadResults& results) const {
  results.Clear();
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  Status overall = Status::kOk;
  for (const ItemRead& read : reads) {
    const ItemValue* value = nullptr;
    if (const Status status = StoredOrUnwritten(ItemKey{object, read.item, read.instance}, value);
        status != Status::kOk) {
      results.Clear();
      return status;
    }
    ReadOne(value, read, results);
    if (overall == Status::kOk) {
      overall = results.results.back().status;
    }
  }
  return overall;
}

Status Engine::StoredOrUnwritten(const ItemKey& key, std::optional<ItemValue>& value) const {
  value.reset();
  const ItemValue* found = nullptr;
  const Status status = StoredOrUnwritten(key, found);
  if (found != nullptr) {
    value = *found;
  }
  return status;
}

Status Engine::StoredOrUnwritten(const ItemKey& key, const ItemValue*& value) const {
  value = nullptr;
  const StoredItem* stored = nullptr;
  if (!m_world.FindItem(key, stored)) {
    return Status::kStorageError;
  }
  if (stored != nullptr) {
    value = &stored->value;
    return Status::kOk;
  }
  const ObjectRecord* object = m_world.Find(key.object);
  if (object != nullptr && object->kind == ObjectKind::kJob) {
    value = UnwrittenJobItem(object->subtype, key.item, key.instance);
  }
  return Status::kOk;
}

Status Engine::CheckWrite(const ItemWrite& write, ItemValue& value) const {
  if (!IsItemType(write.type)) {
    return Status::kBadArgument;
  }
  value.type = static_cast<ItemType>(write.type);
  if (const std::uint16_t fixed = IntegerSize(value.type); fixed != 0) {
    // Both the declared size and the bytes really supplied must match, so LoadWord later finds a
    // complete word.
    if (write.size != fixed || write.bytes.size() != fixed) {
      return Status::kSizeMismatch;
    }
    value.bytes = write.bytes;
    return Status::kOk;
  }
  // Refusing size 0 here also keeps `write.size - 1u` below from wrapping.
  if (write.size == 0 || write.bytes.size() > write.size) {
    return Status::kSizeMismatch;
  }
  if (value.type == ItemType::kText) {
    // A text ends at its first zero and keeps room for one within `size`.
    const auto zero = std::find(write.bytes.begin(), write.bytes.end(), std::uint8_t{0});
    // With size 4, the bytes 'a' 'b' 0 'c' give min(2, 3), so "ab" is kept; with size 2, 'a' 'b'
    // without a zero gives min(2, 1), so only "a" is.
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(zero - write.bytes.begin()), write.size - 1u);
    value.bytes.assign(write.bytes.begin(), write.bytes.begin() + static_cast<std::ptrdiff_t>(length));
  } else {
    if (write.bytes.size() != write.size) {
      return Status::kSizeMismatch;
    }
    value.bytes = write.bytes;
  }
  // The limit applies to the value as kept, so a text with a large declared size passes if its cut
  // form is short enough.
  return value.bytes.size() > m_limits.maxValueSize ? Status::kValueTooLarge : Status::kOk;
}

Status Engine::CheckItemLimits(ObjectId object, ObjectId user, const ChangeEffect& effect) const {
  // Only growth is tested, so an object already at its limit can still have existing items
  // overwritten. With a limit of 100 and 98 items, adding 2 passes and adding 3 is refused. The
  // test for a positive number also makes the cast to unsigned sound.
  const auto added = effect.itemCounts.find(object);
  if (added != effect.itemCounts.end() && added->second > 0 &&
      m_world.ItemCount(object) + static_cast<std::uint64_t>(added->second) > m_limits.maxItemsPerObject) {
    return Status::kTooManyItems;
  }
  // A user at or over the quota may still write what makes the charge smaller.
  const auto charged = effect.itemBytes.find(user);
  if (user != 0 && charged != effect.itemBytes.end() && charged->second > 0 &&
      m_world.UsageOf(user).itemBytes + static_cast<std::uint64_t>(charged->second) > m_limits.maxItemBytesPerUser) {
    return Status::kItemQuotaExceeded;
  }
  return Status::kOk;
}

Status Engine::WriteItems(SessionId session, ObjectId object, std::span<const ItemWrite> writes,
                          std::size_t& failedIndex) {
  return WriteItems(session, object, writes, failedIndex, nullptr);
}

Status Engine::WriteItems(SessionId session, ObjectId object, std::span<const ItemWrite> writes,
                          std::size_t& failedIndex, const BitsRequest* bits) {
  failedIndex = writes.size();
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  ChangeSet changes;
  changes.itemsUser = UserOf(session);
  for (std::size_t index = 0; index < writes.size(); ++index) {
    ItemValue value;
    if (const Status status = CheckWrite(writes[index], value); status != Status::kOk) {
      failedIndex = index;
      return status;
    }
    changes.putItems.emplace_back(ItemKey{object, writes[index].item, writes[index].instance}, std::move(value));
  }
  std::map<ItemKey, BitClaims> claims = ClaimsAfterWrite(session, object, writes, bits);
  AddClaimRows(claims, changes);
  ChangeEffect effect;
  std::optional<StoredItem> oldShutdownState;
  if (!m_world.Measure(changes, effect) ||
      !m_world.FindItem(ItemKey{kServerObject, kItemShutdownState, 0}, oldShutdownState)) {
    return Status::kStorageError;
  }
  if (const Status status = CheckItemLimits(object, changes.itemsUser, effect); status != Status::kOk) {
    return status;
  }
  if (const Status status = Commit(changes, effect); status != Status::kOk) {
    return status;
  }
  NoteWrite(session, object, writes, std::move(claims));
  NotifyItemsChanged(object, writes, oldShutdownState);
  return Status::kOk;
}

void Engine::NotifyItemsChanged(ObjectId object, std::span<const ItemWrite> writes,
                                const std::optional<StoredItem>& oldShutdownState) {
  if (object != kServerObject) {
    // One notification covers the whole call, however many entries it wrote.
    m_events.Notify(object, kReasonItemChanged);
    return;
  }
  // The server's registrations hear of its data only when the shutdown state changes.
  const bool touched = std::any_of(writes.begin(), writes.end(), [](const ItemWrite& write) {
    return write.item == kItemShutdownState && write.instance == 0;
  });
  if (!touched) {
    return;
  }
  std::optional<StoredItem> now;
  // Unreadable now: counted as a change, so that watchers read it again.
  const bool read = m_world.FindItem(ItemKey{kServerObject, kItemShutdownState, 0}, now);
  // Writing the same value again raises nothing, but a first write does, even of 0, because the
  // item was absent before.
  const bool changed = !read || now.has_value() != oldShutdownState.has_value() ||
                       (now && !(now->value == oldShutdownState->value));
  if (changed) {
    m_events.Notify(kServerObject, kReasonShutdownState);
  }
}

Status Engine::ChangeBits(SessionId session, ObjectId object, std::uint32_t item, std::uint32_t instance,
                          std::uint32_t set, std::uint32_t clear, BitsChange& change) {
  if (const Status status = CheckItemAccess(session, object); status != Status::kOk) {
    return status;
  }
  std::optional<ItemValue> current;
  if (const Status status = StoredOrUnwritten(ItemKey{object, item, instance}, current); status != Status::kOk) {
    return status;
  }
  if (current && current->type != ItemType::kInt32) {
    return Status::kTypeMismatch;
  }
  const std::uint32_t before = current ? LoadWord(current->bytes) : 0;
  const std::uint32_t after = (before & ~clear) | set;
  // Nothing runs between this read and the commit: the engine has one thread.
  const ItemWrite write{item, instance, static_cast<std::uint8_t>(ItemType::kInt32), 4, StoreWord(after)};
  std::size_t failedIndex = 0;
  const BitsRequest bits{set, clear};
  if (const Status status = WriteItems(session, object, std::span(&write, 1), failedIndex, &bits);
      status != Status::kOk) {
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
  std::optional<StoredItem> stored;
  if (!m_world.FindItem(key, stored)) {
    return Status::kStorageError;
  }
  if (!stored) {
    return Status::kItemNotFound;
  }
  ChangeSet changes;
  changes.deleteItems.push_back(key);
  if (m_bitClaims.count(key) != 0) {
    changes.putBitClaims.emplace_back(key, 0);
  }
  if (const Status status = Commit(changes); status != Status::kOk) {
    return status;
  }
  m_bitClaims.erase(key);
  if (object != kServerObject) {
    m_events.Notify(object, kReasonItemChanged);
  } else if (item == kItemShutdownState && instance == 0) {
    m_events.Notify(kServerObject, kReasonShutdownState);
  }
  return Status::kOk;
}

Status Engine::ListItems(SessionId session, ObjectId object, std::vector<ItemInfo>& items) const {
  // CheckAccess rather than CheckItemAccess, so the items of a detached device can still be listed
  // though not read.
  if (const Status status = CheckAccess(session, object); status != Status::kOk) {
    return status;
  }
  items.clear();
  std::vector<ItemEntry> entries;
  if (!m_world.ItemsOf(object, entries)) {
    return Status::kStorageError;
  }
  for (const ItemEntry& entry : entries) {
    items.push_back(ItemInfo{entry.key.item, entry.key.instance, static_cast<std::uint8_t>(entry.type), entry.length});
  }
  return Status::kOk;
}

Status Engine::WriteString(SessionId session, std::uint32_t number, std::string_view text) {
  // Without a zero, find gives npos and substr keeps the whole text.
  StoredString stored{std::string(text.substr(0, text.find('\0'))), UserOf(session)};
  if (stored.text.size() > m_limits.maxValueSize) {
    return Status::kValueTooLarge;
  }
  ChangeSet changes;
  changes.putStrings.emplace_back(number, std::move(stored));
  ChangeEffect effect;
  if (!m_world.Measure(changes, effect)) {
    return Status::kStorageError;
  }
  const ObjectId user = UserOf(session);
  const Usage usage = m_world.UsageOf(user);
  // Signed sums, because replacing a string can lower the user's total: 100 bytes in use and an
  // effect of -20 give 80.
  const std::int64_t count = static_cast<std::int64_t>(usage.strings) + effect.strings[user];
  const std::int64_t bytes = static_cast<std::int64_t>(usage.stringBytes) + effect.stringBytes[user];
  if (count > static_cast<std::int64_t>(m_limits.maxStringsPerUser) ||
      bytes > static_cast<std::int64_t>(m_limits.maxStringBytesPerUser)) {
    return Status::kValueQuotaExceeded;
  }
  return Commit(changes, effect);
}

Status Engine::ReadString(std::uint32_t number, std::string& text) const {
  std::optional<StoredString> stored;
  if (!m_world.FindString(number, stored)) {
    return Status::kStorageError;
  }
  if (!stored) {
    return Status::kItemNotFound;
  }
  // `text` is assigned only on success; after a failure the caller still holds what was there
  // before.
  text = std::move(stored->text);
  return Status::kOk;
}

}  // namespace jobd
