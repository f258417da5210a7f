// The in-memory state, the figures about what stays in storage, and how
// change sets move them.
#include "engine/world.h"

namespace jobd {
namespace {

// Adds in signed arithmetic because changes can be negative: a figure of 100 with a change of -30
// becomes 70.
void AddTo(std::uint64_t& figure, std::int64_t change) {
  figure = static_cast<std::uint64_t>(static_cast<std::int64_t>(figure) + change);
}

}  // namespace

std::vector<ObjectRecord> StructuralObjects() {
  ObjectRecord root;
  root.id = kRootObject;
  root.kind = ObjectKind::kRoot;
  root.name = "root";
  ObjectRecord server;
  server.id = kServerObject;
  server.kind = ObjectKind::kServer;
  server.name = "server";
  return {root, server};
}

World::World(Persistence& storage, Snapshot snapshot, std::uint64_t cacheBytes, std::uint64_t cacheBytesPerUser)
    : m_storage(&storage),
      m_cache(cacheBytes, cacheBytesPerUser),
      m_itemCounts(std::move(snapshot.itemCounts)),
      m_usage(std::move(snapshot.usage)),
      m_counters(snapshot.counters) {
  // Structural objects go in first, so a loaded record with the same id replaces the built-in one,
  // and a snapshot without them still yields a root and a server.
  for (const auto& object : StructuralObjects()) {
    PutObject(object);
  }
  for (const auto& object : snapshot.objects) {
    PutObject(object);
  }
}

const ObjectRecord* World::Find(ObjectId id) const {
  const auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : &it->second;
}

// Copies the value out, so the result outlives later lookups, unlike the pointer from the other
// overload. On a failed read `item` keeps what it held.
bool World::FindItem(const ItemKey& key, std::optional<StoredItem>& item) const {
  const StoredItem* found = nullptr;
  if (!FindItem(key, found)) {
    return false;
  }
  item.reset();
  if (found != nullptr) {
    item = *found;
  }
  return true;
}

// Returns true with a null `item` for an item that does not exist, and false only when storage
// could not be read. The pointer leads into the cache or into m_uncached, so a later lookup or
// Apply may invalidate it; use or copy it at once.
bool World::FindItem(const ItemKey& key, const StoredItem*& item) const {
  item = nullptr;
  if (!Cached(key.object)) {
    if (!m_storage->FindItem(key, m_uncached)) {
      return false;
    }
    item = m_uncached ? &*m_uncached : nullptr;
    return true;
  }
  const std::optional<StoredItem>* entry = m_cache.Find(key);
  if (entry == nullptr) {
    std::optional<StoredItem> stored;
    if (!m_storage->FindItem(key, stored)) {
      return false;
    }
    // Absence is stored too, so repeated reads of an unwritten item need not reach storage. Put
    // does not tell whether the entry survived its own eviction, hence the second Find.
    m_cache.Put(key, stored);
    entry = m_cache.Find(key);
    if (entry == nullptr) {
      // Too large to be kept: served from the last read instead.
      m_uncached = std::move(stored);
      item = m_uncached ? &*m_uncached : nullptr;
      return true;
    }
  }
  // Two levels of emptiness: a null entry means the cache does not know, while an entry holding an
  // empty optional means the item is known to be absent.
  item = *entry ? &**entry : nullptr;
  return true;
}

void World::ForgetCachedItems() {
  m_cache.Clear();
  m_uncached.reset();
}

// Items of users, folders, faxes and failed jobs bypass the cache, as do those of an id with no
// record.
bool World::Cached(ObjectId object) const {
  const ObjectRecord* record = Find(object);
  return record != nullptr && (record->kind == ObjectKind::kServer || record->kind == ObjectKind::kDevice ||
                               record->kind == ObjectKind::kJob);
}

bool World::FindString(std::uint32_t number, std::optional<StoredString>& stored) const {
  return m_storage->FindString(number, stored);
}

bool World::ItemsOf(ObjectId object, std::vector<ItemEntry>& items) const { return m_storage->ItemsOf(object, items); }

bool World::Instances(ObjectId object, std::uint32_t item, std::vector<std::uint32_t>& instances) const {
  return m_storage->Instances(object, item, instances);
}

Usage World::UsageOf(ObjectId user) const {
  const auto it = m_usage.find(user);
  return it == m_usage.end() ? Usage{} : it->second;
}

// Returns the live set, not a copy: PutObject and DeleteObject alter it, and deleting the
// container destroys it. Containers without an entry share one empty set.
const std::set<ObjectId>& World::Children(ObjectId container) const {
  static const std::set<ObjectId> kNone;
  const auto it = m_children.find(container);
  return it == m_children.end() ? kNone : it->second;
}

ObjectId World::UserByName(const std::string& name) const {
  const auto it = m_usersByName.find(name);
  return it == m_usersByName.end() ? 0 : it->second;
}

std::size_t World::ItemCount(ObjectId object) const {
  const auto it = m_itemCounts.find(object);
  return it == m_itemCounts.end() ? 0 : it->second;
}

// Works out the signed changes without altering any figure. It has to run before the change set is
// committed, since the old sizes and users are read from storage, which afterwards shows the new
// ones. After false, `effect` may be partly filled.
bool World::Measure(const ChangeSet& changes, ChangeEffect& effect) const {
  effect = ChangeEffect{};
  return MeasureItems(changes, effect) && MeasureStrings(changes, effect);
}

// Finds what `key` is charged at this point of the change set: first what an earlier entry left,
// then nothing if its object is being deleted, and only then the stored item.
bool World::ChargeOf(const ItemKey& key, const std::set<ObjectId>& deleted,
                     std::map<ItemKey, std::optional<Charge>>& seen, std::optional<Charge>& charge) const {
  if (const auto it = seen.find(key); it != seen.end()) {
    charge = it->second;
    return true;
  }
  charge.reset();
  // The object's whole sum has already been taken off, so reporting the stored charge here would
  // subtract it twice.
  if (deleted.count(key.object) != 0) {
    return true;
  }
  const StoredItem* stored = nullptr;
  if (!FindItem(key, stored)) {
    return false;
  }
  if (stored != nullptr) {
    charge = Charge{stored->value.bytes.size(), stored->user};
  }
  return true;
}

bool World::MeasureItems(const ChangeSet& changes, ChangeEffect& effect) const {
  // Deleted objects take all their items with them.
  const std::set<ObjectId> deleted(changes.deleteObjects.begin(), changes.deleteObjects.end());
  for (const ObjectId id : deleted) {
    std::map<ObjectId, std::uint64_t> bytes;
    if (!m_storage->ItemBytesOf(id, bytes)) {
      return false;
    }
    for (const auto& [user, size] : bytes) {
      effect.itemBytes[user] -= static_cast<std::int64_t>(size);
    }
    effect.itemCounts[id] -= static_cast<std::int64_t>(ItemCount(id));
  }
  // Later entries of one change set see what the earlier ones left.
  std::map<ItemKey, std::optional<Charge>> seen;
  // Takes off the old charge and adds the new one. If 10 bytes of user 300 are overwritten by user
  // 301 with 4 and then 6 bytes, 300 gets -10, 301 gets +4 - 4 + 6 = +6, and the item count stays
  // the same.
  const auto replace = [&](const ItemKey& key, std::optional<Charge> next) {
    std::optional<Charge> old;
    if (!ChargeOf(key, deleted, seen, old)) {
      return false;
    }
    if (old) {
      effect.itemBytes[old->user] -= static_cast<std::int64_t>(old->bytes);
      effect.itemCounts[key.object] -= 1;
    }
    if (next) {
      effect.itemBytes[next->user] += static_cast<std::int64_t>(next->bytes);
      effect.itemCounts[key.object] += 1;
    }
    seen[key] = next;
    return true;
  };
  for (const ItemKey& key : changes.deleteItems) {
    if (!replace(key, std::nullopt)) {
      return false;
    }
  }
  for (const auto& [key, value] : changes.putItems) {
    if (!replace(key, Charge{value.bytes.size(), changes.itemsUser})) {
      return false;
    }
  }
  return true;
}

// A string's old charge goes back to its previous user, and the writer takes on the new one.
// Storage is asked only at the first write of a number; a repeat in the same set undoes the
// earlier write instead, so just the last one counts.
bool World::MeasureStrings(const ChangeSet& changes, ChangeEffect& effect) const {
  std::map<std::uint32_t, ObjectId> written;
  std::map<std::uint32_t, std::size_t> writtenSize;
  for (const auto& [number, stored] : changes.putStrings) {
    if (const auto it = written.find(number); it != written.end()) {
      effect.strings[it->second] -= 1;
      effect.stringBytes[it->second] -= static_cast<std::int64_t>(writtenSize[number]);
    } else {
      std::optional<StoredString> old;
      if (!m_storage->FindString(number, old)) {
        return false;
      }
      if (old) {
        effect.strings[old->user] -= 1;
        effect.stringBytes[old->user] -= static_cast<std::int64_t>(old->text.size());
      }
    }
    effect.strings[stored.user] += 1;
    effect.stringBytes[stored.user] += static_cast<std::int64_t>(stored.text.size());
    written[number] = stored.user;
    writtenSize[number] = stored.text.size();
  }
  return true;
}

// Needs the effect Measure gave for these same changes. Deletions come before puts so that an id
// both deleted and put again ends up with its new record and only its new items.
void World::Apply(const ChangeSet& changes, const ChangeEffect& effect) {
  for (const ObjectId id : changes.deleteObjects) {
    m_cache.EraseObject(id);
    DeleteObject(id);
  }
  for (const auto& object : changes.putObjects) {
    PutObject(object);
  }
  // After the objects: whether an item is cached depends on its object's kind.
  WriteThrough(changes);
  // An object that loses 3 items and gains 1 has a change of -2, leaving 1. Objects at zero get no
  // entry, which ItemCount reads as 0.
  for (const auto& [object, change] : effect.itemCounts) {
    const std::int64_t count = static_cast<std::int64_t>(ItemCount(object)) + change;
    if (count > 0) {
      m_itemCounts[object] = static_cast<std::uint32_t>(count);
    } else {
      m_itemCounts.erase(object);
    }
  }
  // Pairs each map of changes with the Usage field it moves, so one loop serves all three; a user
  // charged for the first time starts from zeros.
  const std::pair<const std::map<ObjectId, std::int64_t>*, std::uint64_t Usage::*> figures[] = {
      {&effect.strings, &Usage::strings},
      {&effect.stringBytes, &Usage::stringBytes},
      {&effect.itemBytes, &Usage::itemBytes}};
  for (const auto& [changesOf, field] : figures) {
    for (const auto& [user, change] : *changesOf) {
      AddTo(m_usage[user].*field, change);
    }
  }
  if (changes.putCounters) {
    m_counters = changes.counters;
  }
}

void World::WriteThrough(const ChangeSet& changes) {
  // The last uncached read may hold a value this change set replaces.
  m_uncached.reset();
  for (const ItemKey& key : changes.deleteItems) {
    if (Cached(key.object)) {
      // Records the absence instead of erasing the entry, so the next read is answered from
      // memory. Deletions precede puts, so an item in both lists ends with its put value.
      m_cache.Put(key, std::nullopt);
    }
  }
  for (const auto& [key, value] : changes.putItems) {
    if (Cached(key.object)) {
      m_cache.Put(key, StoredItem{value, changes.itemsUser});
    }
  }
}

void World::PutObject(const ObjectRecord& object) {
  const auto old = m_objects.find(object.id);
  // An object that changes container must leave the old one's set, or it would be listed under
  // both. This needs the old record, so it comes before the overwrite below.
  if (old != m_objects.end() && old->second.container != object.container) {
    m_children[old->second.container].erase(object.id);
  }
  m_objects[object.id] = object;
  if (object.container != 0) {
    m_children[object.container].insert(object.id);
  }
  if (object.kind == ObjectKind::kUser) {
    m_usersByName[object.name] = object.id;
  }
}

// Unlinks the object from the name and container indexes while its record is still readable, and
// erases the record last. Objects inside it are not deleted along with it; they go only when their
// own ids are listed.
void World::DeleteObject(ObjectId id) {
  const auto it = m_objects.find(id);
  if (it == m_objects.end()) {
    return;
  }
  if (it->second.kind == ObjectKind::kUser) {
    m_usersByName.erase(it->second.name);
  }
  if (it->second.container != 0) {
    m_children[it->second.container].erase(id);
  }
  m_children.erase(id);
  m_objects.erase(it);
}

}  // namespace jobd
