// The values of hot items held in memory as the truth for reads: each entry
// is an item as stored, or the knowledge that it does not exist. Bounded in
// bytes for all entries together and for each share (the user an item is
// charged to, no one, or the absent items), the coldest entry of a share
// over its bound, or of all over the total, evicted first. The world fills
// it from storage on a miss and writes every committed change through to it.
// Owned by the engine's thread; not copyable (its lists point into it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>

#include "engine/records.h"

namespace jobd {

class ItemCache {
 public:
  // What one entry costs beyond its value's bytes (map and list nodes).
  static constexpr std::uint64_t kEntryOverhead = 192;

  ItemCache(std::uint64_t maxBytes, std::uint64_t maxBytesPerShare);
  ItemCache(const ItemCache&) = delete;
  ItemCache& operator=(const ItemCache&) = delete;
  ItemCache(ItemCache&&) = default;
  ItemCache& operator=(ItemCache&&) = default;

  // The entry for `key`, made the warmest; null when the cache does not know
  // the item. An empty optional says the item does not exist. The pointer
  // lasts until the next Put or Erase.
  const std::optional<StoredItem>* Find(const ItemKey& key);
  // Keeps `item` (or its absence) for `key` as the warmest entry, then
  // evicts what the bounds require (an entry larger than a bound is not kept).
  void Put(const ItemKey& key, const std::optional<StoredItem>& item);
  void Erase(const ItemKey& key);
  // Forgets every item of `object`.
  void EraseObject(ObjectId object);
  // Forgets everything.
  void Clear();

  std::size_t Size() const { return m_entries.size(); }
  std::uint64_t Bytes() const { return m_bytes; }
  // The bytes of the entries charged to `user` (0: no one).
  std::uint64_t BytesOf(ObjectId user) const;

 private:
  // Absent items form a share of their own, so that reads of items never
  // written cannot push out anyone's values.
  static constexpr ObjectId kAbsentShare = 0xFFFFFFFF;
  struct Share {
    std::uint64_t bytes = 0;
    std::list<ItemKey> warmth;  // warmest first
  };
  struct Entry {
    std::optional<StoredItem> item;
    ObjectId share = 0;
    std::uint64_t cost = 0;
    std::list<ItemKey>::iterator warm;       // in m_warmth
    std::list<ItemKey>::iterator shareWarm;  // in its share's warmth
  };
  using Entries = std::map<ItemKey, Entry>;

  static ObjectId ShareOf(const std::optional<StoredItem>& item) { return item ? item->user : kAbsentShare; }
  static std::uint64_t CostOf(const std::optional<StoredItem>& item) {
    return kEntryOverhead + (item ? item->value.bytes.size() : 0);
  }
  void Remove(Entries::iterator it);
  void Evict(ObjectId share);

  std::uint64_t m_maxBytes;
  std::uint64_t m_maxBytesPerShare;
  std::uint64_t m_bytes = 0;
  Entries m_entries;
  std::list<ItemKey> m_warmth;  // warmest first
  std::map<ObjectId, Share> m_shares;
};

}  // namespace jobd
