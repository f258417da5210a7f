// What the job server keeps across restarts, as plain records: objects, data
// items, resource strings and id counters; a change set is one atomic unit
// of change, and Persistence is where change sets are made durable.
// The engine owns these records in memory; storage only copies them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/types.h"

namespace jobd {

struct ObjectRecord {
  ObjectId id = 0;
  ObjectKind kind = ObjectKind::kJob;
  ObjectId container = 0;     // the object this one belongs to (0 for none)
  ObjectId owner = 0;         // user whose private object this is (0: anyone may use it)
  std::uint32_t subtype = 0;  // folder type for folders, JobKind for jobs
  std::uint16_t flags = 0;
  std::uint64_t sequence = 0;  // attach order of devices
  std::string name;

  bool operator==(const ObjectRecord&) const = default;
};

struct ItemKey {
  ObjectId object = 0;
  std::uint32_t item = 0;
  std::uint32_t instance = 0;

  auto operator<=>(const ItemKey&) const = default;
};

struct ItemValue {
  ItemType type = ItemType::kInt32;
  std::vector<std::uint8_t> bytes;

  bool operator==(const ItemValue&) const = default;
};

// A resource string and the user it is charged to (0: none, as written
// before users were charged).
struct StoredString {
  std::string text;
  ObjectId user = 0;

  bool operator==(const StoredString&) const = default;
};

struct Counters {
  ObjectId nextObjectId = kFirstAllocatedId;
  std::uint64_t nextSequence = 1;

  bool operator==(const Counters&) const = default;
};

// Applied in this order: object deletions (with their items), object puts,
// item deletions, item puts, strings, counters.
// A TCP user's secret, only as keys derived from it: never the secret itself.
struct Credential {
  std::array<std::uint8_t, 16> salt{};
  std::uint32_t iterations = 0;
  std::array<std::uint8_t, 32> storedKey{};
  std::array<std::uint8_t, 32> serverKey{};
};

struct ChangeSet {
  std::vector<ObjectId> deleteObjects;
  std::vector<ObjectRecord> putObjects;
  std::vector<ItemKey> deleteItems;
  std::vector<std::pair<ItemKey, ItemValue>> putItems;
  std::vector<std::pair<std::uint32_t, StoredString>> putStrings;
  bool putCounters = false;
  Counters counters;
  // Kept by the store only: the engine never holds credentials.
  std::vector<std::pair<std::string, Credential>> putCredentials;
  std::vector<std::string> deleteCredentials;

  bool Empty() const {
    return deleteObjects.empty() && putObjects.empty() && deleteItems.empty() && putItems.empty() &&
           putStrings.empty() && !putCounters && putCredentials.empty() && deleteCredentials.empty();
  }
};

// Everything persistent, as loaded at start.
struct Snapshot {
  std::vector<ObjectRecord> objects;
  std::vector<std::pair<ItemKey, ItemValue>> items;
  std::vector<std::pair<std::uint32_t, StoredString>> strings;
  Counters counters;
};

// Makes change sets durable. Called only on the thread that owns the engine.
class Persistence {
 public:
  virtual ~Persistence() = default;
  // True once the whole change set is durably committed; false when nothing
  // of it was kept.
  virtual bool Commit(const ChangeSet& changes) = 0;
};

// The objects every database starts with, before any initialisation.
std::vector<ObjectRecord> StructuralObjects();

}  // namespace jobd
