// The in-memory state and how change sets move it.
#include "engine/world.h"

namespace jobd {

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

World::World(Snapshot snapshot) : m_counters(snapshot.counters) {
  for (const auto& object : StructuralObjects()) {
    PutObject(object);
  }
  for (const auto& object : snapshot.objects) {
    PutObject(object);
  }
  for (auto& [key, value] : snapshot.items) {
    m_items[key] = std::move(value);
  }
  for (auto& [number, stored] : snapshot.strings) {
    PutString(number, std::move(stored));
  }
}

const ObjectRecord* World::Find(ObjectId id) const {
  const auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : &it->second;
}

const ItemValue* World::FindItem(const ItemKey& key) const {
  const auto it = m_items.find(key);
  return it == m_items.end() ? nullptr : &it->second;
}

std::pair<std::size_t, std::size_t> World::StringUsageOf(ObjectId user) const {
  const auto it = m_stringUsage.find(user);
  return it == m_stringUsage.end() ? std::pair<std::size_t, std::size_t>{} : it->second;
}

void World::PutString(std::uint32_t number, StoredString stored) {
  const auto old = m_strings.find(number);
  if (old != m_strings.end()) {
    auto& usage = m_stringUsage[old->second.user];
    usage.first -= 1;
    usage.second -= old->second.text.size();
  }
  auto& usage = m_stringUsage[stored.user];
  usage.first += 1;
  usage.second += stored.text.size();
  m_strings[number] = std::move(stored);
}

const StoredString* World::FindString(std::uint32_t number) const {
  const auto it = m_strings.find(number);
  return it == m_strings.end() ? nullptr : &it->second;
}

const std::set<ObjectId>& World::Children(ObjectId container) const {
  static const std::set<ObjectId> kNone;
  const auto it = m_children.find(container);
  return it == m_children.end() ? kNone : it->second;
}

ObjectId World::UserByName(const std::string& name) const {
  const auto it = m_usersByName.find(name);
  return it == m_usersByName.end() ? 0 : it->second;
}

std::vector<std::pair<ItemKey, const ItemValue*>> World::ItemsOf(ObjectId object) const {
  std::vector<std::pair<ItemKey, const ItemValue*>> items;
  for (auto it = m_items.lower_bound(ItemKey{object, 0, 0}); it != m_items.end() && it->first.object == object; ++it) {
    items.emplace_back(it->first, &it->second);
  }
  return items;
}

std::vector<std::uint32_t> World::Instances(ObjectId object, std::uint32_t item) const {
  std::vector<std::uint32_t> instances;
  for (auto it = m_items.lower_bound(ItemKey{object, item, 0});
       it != m_items.end() && it->first.object == object && it->first.item == item; ++it) {
    instances.push_back(it->first.instance);
  }
  return instances;
}

std::size_t World::ItemCount(ObjectId object) const {
  const auto first = m_items.lower_bound(ItemKey{object, 0, 0});
  std::size_t count = 0;
  for (auto it = first; it != m_items.end() && it->first.object == object; ++it) {
    ++count;
  }
  return count;
}

void World::Apply(const ChangeSet& changes) {
  for (const ObjectId id : changes.deleteObjects) {
    DeleteObject(id);
  }
  for (const auto& object : changes.putObjects) {
    PutObject(object);
  }
  for (const auto& key : changes.deleteItems) {
    m_items.erase(key);
  }
  for (const auto& [key, value] : changes.putItems) {
    m_items[key] = value;
  }
  for (const auto& [number, stored] : changes.putStrings) {
    PutString(number, stored);
  }
  if (changes.putCounters) {
    m_counters = changes.counters;
  }
}

void World::PutObject(const ObjectRecord& object) {
  const auto old = m_objects.find(object.id);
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
  EraseItemsOf(id);
  m_objects.erase(it);
}

void World::EraseItemsOf(ObjectId id) {
  const auto first = m_items.lower_bound(ItemKey{id, 0, 0});
  auto last = first;
  while (last != m_items.end() && last->first.object == id) {
    ++last;
  }
  m_items.erase(first, last);
}

}  // namespace jobd
