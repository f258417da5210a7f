// The server's state as the engine sees it: objects with their containers
// and the id counters in memory, with the figures the limits need (items
// per object, what each user is charged with); the items of the server, the
// devices and the jobs in a bounded cache that is the truth for their reads
// (filled from storage on a miss, written through at each commit); other
// item values and resource strings are read from storage when asked for.
// Owned by the engine's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/item_cache.h"
#include "engine/records.h"

namespace jobd {

// What a change set would change in the figures kept in memory.
struct ChangeEffect {
  std::map<ObjectId, std::int64_t> itemCounts;  // per object
  std::map<ObjectId, std::int64_t> strings;     // per user
  std::map<ObjectId, std::int64_t> stringBytes;
  std::map<ObjectId, std::int64_t> itemBytes;
};

class World {
 public:
  // `storage` serves what is not kept here, and must outlive the world. The
  // cache holds at most `cacheBytes`, and at most `cacheBytesPerUser` of the
  // items charged to one user.
  World(Persistence& storage, Snapshot snapshot, std::uint64_t cacheBytes, std::uint64_t cacheBytesPerUser);

  // Null when there is no such object.
  const ObjectRecord* Find(ObjectId id) const;
  // From the cache, or else from storage: false when it could not be read.
  bool FindItem(const ItemKey& key, std::optional<StoredItem>& item) const;
  // As FindItem without a copy: `item` is null when there is no such item,
  // and lasts until the next FindItem or change.
  bool FindItem(const ItemKey& key, const StoredItem*& item) const;
  bool FindString(std::uint32_t number, std::optional<StoredString>& stored) const;
  // Every item of `object` in (item, instance) order.
  bool ItemsOf(ObjectId object, std::vector<ItemEntry>& items) const;
  // The instances of one item of `object`, ascending.
  bool Instances(ObjectId object, std::uint32_t item, std::vector<std::uint32_t>& instances) const;

  const ItemCache& Cache() const { return m_cache; }
  // Forgets the cached items, so that reads go to storage again: after a
  // failed commit, which may have taken the group's earlier ones with it.
  void ForgetCachedItems();
  // What `user` is charged with.
  Usage UsageOf(ObjectId user) const;
  // The objects whose container is `container`, in id order.
  const std::set<ObjectId>& Children(ObjectId container) const;
  // The user object of that name, 0 when none.
  ObjectId UserByName(const std::string& name) const;
  std::size_t ItemCount(ObjectId object) const;
  std::size_t ObjectCount() const { return m_objects.size(); }
  const Counters& GetCounters() const { return m_counters; }
  template <typename Fn>
  void ForEachObject(Fn fn) const {
    for (const auto& [id, object] : m_objects) {
      fn(object);
    }
  }

  // What `changes` would do to the figures, read from storage as it is
  // before they are committed. False when storage could not be read.
  bool Measure(const ChangeSet& changes, ChangeEffect& effect) const;
  // Applies a change set that persistence has accepted, with the effect
  // Measure found for it.
  void Apply(const ChangeSet& changes, const ChangeEffect& effect);

 private:
  // An item's size and charge as a change set leaves it, absent when gone.
  struct Charge {
    std::uint64_t bytes = 0;
    ObjectId user = 0;
  };
  bool ChargeOf(const ItemKey& key, const std::set<ObjectId>& deleted,
                std::map<ItemKey, std::optional<Charge>>& seen, std::optional<Charge>& charge) const;
  bool MeasureItems(const ChangeSet& changes, ChangeEffect& effect) const;
  bool MeasureStrings(const ChangeSet& changes, ChangeEffect& effect) const;
  void PutObject(const ObjectRecord& object);
  void DeleteObject(ObjectId id);
  // The objects whose items are read often: the server, devices, jobs.
  bool Cached(ObjectId object) const;
  void WriteThrough(const ChangeSet& changes);

  Persistence* m_storage;
  mutable ItemCache m_cache;
  // An item of another object as last read from storage.
  mutable std::optional<StoredItem> m_uncached;
  std::map<ObjectId, ObjectRecord> m_objects;
  std::map<ObjectId, std::uint32_t> m_itemCounts;
  std::map<ObjectId, Usage> m_usage;
  std::map<ObjectId, std::set<ObjectId>> m_children;
  std::unordered_map<std::string, ObjectId> m_usersByName;
  Counters m_counters;
};

}  // namespace jobd
