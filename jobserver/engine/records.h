// What the job server keeps across restarts, as plain records: objects, data
// items, resource strings and id counters; a change set is one atomic unit
// of change, and Persistence is where change sets are made durable and
// where what may grow with the users' data is read back from.
// The engine keeps objects, counters and usage figures in memory; item
// values, resource strings and the rows of open sets stay in storage.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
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

// An item as stored, with the user it is charged to (its last writer; 0:
// none, as written before users were charged for items).
struct StoredItem {
  ItemValue value;
  ObjectId user = 0;
};

// One item of an object as a listing shows it.
struct ItemEntry {
  ItemKey key;
  ItemType type = ItemType::kInt32;
  std::uint32_t length = 0;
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

// A TCP user's secret, only as keys derived from it: never the secret itself.
struct Credential {
  std::array<std::uint8_t, 16> salt{};
  std::uint32_t iterations = 0;
  std::array<std::uint8_t, 32> storedKey{};
  std::array<std::uint8_t, 32> serverKey{};
};

// Applied in this order: object deletions (with their items and bit
// claims), object puts, item deletions, item puts, strings, counters,
// credentials, bit claims.
struct ChangeSet {
  std::vector<ObjectId> deleteObjects;
  std::vector<ObjectRecord> putObjects;
  std::vector<ItemKey> deleteItems;
  std::vector<std::pair<ItemKey, ItemValue>> putItems;
  ObjectId itemsUser = 0;  // the user the put items are charged to (0: no one)
  std::vector<std::pair<std::uint32_t, StoredString>> putStrings;
  bool putCounters = false;
  Counters counters;
  // Kept by the store only: the engine never holds credentials.
  std::vector<std::pair<std::string, Credential>> putCredentials;
  std::vector<std::string> deleteCredentials;
  // The bits of 32-bit items that live sessions set and own, per item (0:
  // no bit owned any more); applied last. Deleting an object drops its rows.
  std::vector<std::pair<ItemKey, std::uint32_t>> putBitClaims;

  bool Empty() const {
    return deleteObjects.empty() && putObjects.empty() && deleteItems.empty() && putItems.empty() &&
           putStrings.empty() && !putCounters && putCredentials.empty() && deleteCredentials.empty() &&
           putBitClaims.empty();
  }
};

// How much one user is charged with: resource strings (how many, their
// bytes) and item values (their bytes).
struct Usage {
  std::uint64_t strings = 0;
  std::uint64_t stringBytes = 0;
  std::uint64_t itemBytes = 0;

  bool operator==(const Usage&) const = default;
};

// What the engine keeps in memory, as loaded at start: the objects, the
// counters, and figures about what stays in storage.
struct Snapshot {
  std::vector<ObjectRecord> objects;
  Counters counters;
  std::map<ObjectId, std::uint32_t> itemCounts;  // items per object
  std::map<ObjectId, Usage> usage;               // per user charged
  // The bits owned by sessions of the last run, all ended now: the job
  // server clears them at its start (Engine::EndLastRun).
  std::map<ItemKey, std::uint32_t> bitClaims;
};

// Makes change sets durable and reads back what is not kept in memory.
// Reads see every change committed so far, those of a group not yet made
// durable included. Each read answers false when storage could not be read
// (nothing is then filled in). Called only on the thread that owns the engine.
class Persistence {
 public:
  virtual ~Persistence() = default;
  // True once the whole change set is durably committed; false when nothing
  // of it was kept.
  virtual bool Commit(const ChangeSet& changes) = 0;

  // `item` is left empty when there is no such item.
  virtual bool FindItem(const ItemKey& key, std::optional<StoredItem>& item) = 0;
  // Every item of `object` in (item, instance) order.
  virtual bool ItemsOf(ObjectId object, std::vector<ItemEntry>& items) = 0;
  // The instances of one item of `object`, ascending.
  virtual bool Instances(ObjectId object, std::uint32_t item, std::vector<std::uint32_t>& instances) = 0;
  // The bytes of `object`'s item values per user charged.
  virtual bool ItemBytesOf(ObjectId object, std::map<ObjectId, std::uint64_t>& bytes) = 0;
  virtual bool FindString(std::uint32_t number, std::optional<StoredString>& stored) = 0;

  // The rows of open sets: kept apart from the durable records and from
  // their commits, and gone with the process. A member set's rows carry the
  // member in `object` only.
  virtual bool PutSetRows(SetId set, std::span<const AttributeRecord> rows) = 0;
  virtual bool SetRow(SetId set, std::uint32_t index, AttributeRecord& row) = 0;
  virtual void DropSetRows(SetId set) = 0;
};

// The objects every database starts with, before any initialisation.
std::vector<ObjectRecord> StructuralObjects();

}  // namespace jobd
