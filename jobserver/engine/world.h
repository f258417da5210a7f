// The server's persistent state in memory: objects with their containers,
// data items, resource strings and counters. Owned by the engine's thread.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/records.h"

namespace jobd {

class World {
 public:
  explicit World(Snapshot snapshot);

  // Null when there is no such object.
  const ObjectRecord* Find(ObjectId id) const;
  const ItemValue* FindItem(const ItemKey& key) const;
  const StoredString* FindString(std::uint32_t number) const;
  // The resource strings charged to `user`: how many, and their bytes.
  std::pair<std::size_t, std::size_t> StringUsageOf(ObjectId user) const;
  // The objects whose container is `container`, in id order.
  const std::set<ObjectId>& Children(ObjectId container) const;
  // The user object of that name, 0 when none.
  ObjectId UserByName(const std::string& name) const;
  // Every item of `object` in (item, instance) order.
  std::vector<std::pair<ItemKey, const ItemValue*>> ItemsOf(ObjectId object) const;
  // The instances of one item of `object`, ascending.
  std::vector<std::uint32_t> Instances(ObjectId object, std::uint32_t item) const;
  std::size_t ItemCount(ObjectId object) const;
  std::size_t ObjectCount() const { return m_objects.size(); }
  const Counters& GetCounters() const { return m_counters; }
  template <typename Fn>
  void ForEachObject(Fn fn) const {
    for (const auto& [id, object] : m_objects) {
      fn(object);
    }
  }

  // Applies a change set that persistence has accepted.
  void Apply(const ChangeSet& changes);

 private:
  void PutObject(const ObjectRecord& object);
  void DeleteObject(ObjectId id);
  void EraseItemsOf(ObjectId id);
  void PutString(std::uint32_t number, StoredString stored);

  std::map<ObjectId, ObjectRecord> m_objects;
  std::map<ItemKey, ItemValue> m_items;
  std::map<std::uint32_t, StoredString> m_strings;
  std::map<ObjectId, std::pair<std::size_t, std::size_t>> m_stringUsage;
  std::map<ObjectId, std::set<ObjectId>> m_children;
  std::unordered_map<std::string, ObjectId> m_usersByName;
  Counters m_counters;
};

}  // namespace jobd
