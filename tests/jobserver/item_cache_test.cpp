// The item cache on its own and under the engine: it stays within its
// total and per-user bounds, letting the coldest go first; reads after an
// eviction are the database's; and a cached item is read from storage once.
#include "engine/item_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "empty_persistence.h"
#include "engine/engine.h"
#include "storage/store.h"

namespace jobd {
namespace {

// Bounds in these tests are multiples of this charge, so they hold whatever the overhead is. It
// fits only 4-byte values, which is what Value and WriteInt produce.
constexpr std::uint64_t kEntry = ItemCache::kEntryOverhead + 4;  // one 4-byte value

// One step on the cache: put item `item` of object `object` charged to
// `user` (absent when `user` is kAbsent), read it, or forget object `object`.
enum class Op { kPut, kFind, kEraseObject };
// As a step's user it makes Value return no item at all, so it must never be the id of a user in a
// case.
constexpr ObjectId kAbsent = 0xFFFFFFFF;
// A kFind step ignores `user`, and a kEraseObject step ignores `item` and `user`; the cases fill
// those with 0.
struct Step {
  Op op = Op::kPut;
  ObjectId object = 0;
  std::uint32_t item = 0;
  ObjectId user = 0;
};

struct CacheCase {
  const char* name;
  std::uint64_t maxBytes;
  std::uint64_t maxBytesPerUser;
  std::vector<Step> steps;
  // Compared in order, so list the items of object 300 ascending, then those of 301. Only items 0
  // to 9 are probed.
  std::vector<std::uint32_t> kept;  // the items known afterwards, all of object 300 or 301
};

// An empty result is still something to cache: it records that storage has no such item. Find then
// returns a non-null pointer to an empty optional, so an absent item counts as known in `kept`.
std::optional<StoredItem> Value(ObjectId user) {
  if (user == kAbsent) {
    return std::nullopt;
  }
  return StoredItem{ItemValue{ItemType::kInt32, {1, 2, 3, 4}}, user};
}

class ItemCacheCases : public ::testing::TestWithParam<CacheCase> {};

TEST_P(ItemCacheCases, KeepsTheWarmestWithinItsBounds) {
  const CacheCase& c = GetParam();
  ItemCache cache(c.maxBytes, c.maxBytesPerUser);
  for (const Step& step : c.steps) {
    switch (step.op) {
      case Op::kPut:
        cache.Put(ItemKey{step.object, step.item, 0}, Value(step.user));
        break;
      case Op::kFind:
        // The read is a step in its own right: it makes the item the warmest, besides proving that
        // it is still there.
        ASSERT_NE(cache.Find(ItemKey{step.object, step.item, 0}), nullptr) << "item " << step.item;
        break;
      case Op::kEraseObject:
        cache.EraseObject(step.object);
        break;
    }
    // Checked after each step and not just at the end, so a Put that overshoots the total and is
    // trimmed by a later step fails too.
    ASSERT_LE(cache.Bytes(), c.maxBytes);
  }
  std::vector<std::uint32_t> kept;
  for (const ObjectId object : {300u, 301u}) {
    for (std::uint32_t item = 0; item < 10; ++item) {
      // These reads reorder the entries by warmth, but no Put follows, so probing cannot change
      // which items are kept.
      if (cache.Find(ItemKey{object, item, 0}) != nullptr) {
        kept.push_back(item);
      }
    }
  }
  EXPECT_EQ(kept, c.kept);
  // Catches what the probe above cannot see, such as an entry left behind under a key outside its
  // range.
  EXPECT_EQ(cache.Size(), c.kept.size());
  // These are the users that occur in the cases, together with the absent marker; a case with
  // another user needs it added here.
  for (const ObjectId user : {0u, 7u, 8u, kAbsent}) {
    EXPECT_LE(cache.BytesOf(user), c.maxBytesPerUser) << "user " << user;
  }
}

// In the first case a fourth put drops item 1 and a fifth drops item 2, leaving 3, 4 and 5. In the
// second, reading 1 leaves 2 the coldest, so putting 4 drops 2. In the third, user 7 may hold two
// entries, so its third put drops its own item 2, although item 1 of user 8 is colder. Absent
// items are held to the per-user bound apart from user 0: 3 and 4 go, while item 2 of user 0
// stays.
const CacheCase kCacheCases[] = {
    {"TheColdestGoBeyondTheTotal", 3 * kEntry, 10 * kEntry,
     {{Op::kPut, 300, 1, 7}, {Op::kPut, 300, 2, 7}, {Op::kPut, 300, 3, 8}, {Op::kPut, 300, 4, 8}, {Op::kPut, 300, 5, 7}},
     {3, 4, 5}},
    {"AReadMakesAnItemWarm", 3 * kEntry, 10 * kEntry,
     {{Op::kPut, 300, 1, 7}, {Op::kPut, 300, 2, 7}, {Op::kPut, 300, 3, 7}, {Op::kFind, 300, 1, 0}, {Op::kPut, 300, 4, 7}},
     {1, 3, 4}},
    {"AUserOverItsBoundLetsGoOfItsOwnColdest", 10 * kEntry, 2 * kEntry,
     {{Op::kPut, 300, 1, 8}, {Op::kPut, 300, 2, 7}, {Op::kPut, 300, 3, 7}, {Op::kPut, 300, 4, 7}},
     {1, 3, 4}},
    {"AbsentItemsCannotPushOutValues", 10 * kEntry, 2 * kEntry,
     {{Op::kPut, 300, 1, 7}, {Op::kPut, 300, 2, 0}, {Op::kPut, 300, 3, kAbsent}, {Op::kPut, 300, 4, kAbsent},
      {Op::kPut, 300, 5, kAbsent}, {Op::kPut, 300, 6, kAbsent}},
     {1, 2, 5, 6}},
    {"AWriteOverAnItemKeepsOneEntry", 2 * kEntry, 2 * kEntry,
     {{Op::kPut, 300, 1, 7}, {Op::kPut, 300, 2, 7}, {Op::kPut, 300, 1, 7}, {Op::kPut, 300, 1, kAbsent}},
     {1, 2}},
    {"AnItemLargerThanTheBoundIsNotKept", kEntry - 1, kEntry, {{Op::kPut, 300, 1, 7}}, {}},
    {"ADeletedObjectTakesOnlyItsOwnItems", 10 * kEntry, 10 * kEntry,
     {{Op::kPut, 300, 1, 7}, {Op::kPut, 301, 2, 7}, {Op::kPut, 300, 3, kAbsent}, {Op::kEraseObject, 300, 0, 0}},
     {2}},
};

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// each case's `name` must keep to that.
INSTANTIATE_TEST_SUITE_P(Bounds, ItemCacheCases, ::testing::ValuesIn(kCacheCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Storage that counts its item reads, and refuses commits when told to.
class CountingPersistence : public EmptyPersistence {
 public:
  // Accepts a change without storing it, so a value read back later can only have come from the
  // cache.
  bool Commit(const ChangeSet&) override { return !refuse; }
  bool FindItem(const ItemKey& key, std::optional<StoredItem>& item) override {
    ++reads;
    return EmptyPersistence::FindItem(key, item);
  }
  int reads = 0;
  bool refuse = false;
};

// Uses EXPECT because ASSERT needs a function returning void; after a failure the session returned
// may be unusable. `userId` may be null when the caller has no use for the id.
SessionId LogIn(Engine& engine, const char* user, ObjectId* userId = nullptr) {
  SessionId session = 0;
  LoginResult login;
  EXPECT_EQ(engine.OpenSession(session), Status::kOk);
  EXPECT_EQ(engine.Login(session, user, ClientKind::kTool, login), Status::kOk);
  if (userId != nullptr) {
    *userId = login.user;
  }
  return session;
}

// Only the low 16 bits of `value` are written, so it must stay below 65536: 4001 is 0x0FA1 and
// goes out as A1 0F 00 00.
Status WriteInt(Engine& engine, SessionId session, ObjectId object, std::uint32_t item, std::uint32_t value) {
  const ItemWrite write{item, 0, static_cast<std::uint8_t>(ItemType::kInt32), 4,
                        {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), 0, 0}};
  std::size_t failed = 0;
  return engine.WriteItems(session, object, std::span(&write, 1), failed);
}

// The value of a 32-bit item, or its status when the read fails.
std::uint32_t ReadInt(Engine& engine, SessionId session, ObjectId object, std::uint32_t item) {
  const ItemRead read{item, 0, static_cast<std::uint8_t>(ItemType::kInt32), 4};
  ItemReadResults results;
  const Status status = engine.ReadItems(session, object, std::span(&read, 1), results);
  if (status != Status::kOk) {
    // The high bit pattern keeps a status apart from a value, since the values read here never
    // exceed 0xFFFF.
    return 0x10000000 | static_cast<std::uint32_t>(status);
  }
  const auto bytes = results.BytesOf(results.results.at(0));
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

TEST(EngineItemCache, ReadsACachedItemFromStorageOnce) {
  CountingPersistence storage;
  Engine engine(storage, EngineLimits{}, Snapshot{});
  const SessionId session = LogIn(engine, "alice");
  EXPECT_EQ(ReadInt(engine, session, kServerObject, 3001), 0x10000000 | static_cast<std::uint32_t>(Status::kItemNotFound));
  ASSERT_EQ(WriteInt(engine, session, kServerObject, 3001, 41), Status::kOk);
  // Taken after the first write, so the lookup of the missing item before it does not count.
  const int readsBefore = storage.reads;
  for (const std::uint32_t value : {41u, 42u, 43u}) {
    if (value != 41) {
      ASSERT_EQ(WriteInt(engine, session, kServerObject, 3001, value), Status::kOk);
    }
    EXPECT_EQ(ReadInt(engine, session, kServerObject, 3001), value);
    EXPECT_EQ(ReadInt(engine, session, kServerObject, 3001), value);
  }
  // Six reads and two further writes reached storage for nothing: a write must put its new value
  // in the cache, not merely drop the old one.
  EXPECT_EQ(storage.reads, readsBefore);
}

// A failed commit may have taken the group's earlier commits with it: reads
// then go to storage again.
TEST(EngineItemCache, AFailedCommitSendsReadsToStorageAgain) {
  CountingPersistence storage;
  Engine engine(storage, EngineLimits{}, Snapshot{});
  const SessionId session = LogIn(engine, "alice");
  ASSERT_EQ(WriteInt(engine, session, kServerObject, 3001, 41), Status::kOk);
  EXPECT_EQ(ReadInt(engine, session, kServerObject, 3001), 41u);
  storage.refuse = true;
  EXPECT_EQ(WriteInt(engine, session, kServerObject, 3002, 42), Status::kStorageError);
  const int readsBefore = storage.reads;
  // The refused write was to item 3002, yet 3001 is forgotten too. Storage kept nothing of the
  // earlier commit, so a read that really goes there finds no item.
  EXPECT_EQ(ReadInt(engine, session, kServerObject, 3001), 0x10000000 | static_cast<std::uint32_t>(Status::kItemNotFound));
  EXPECT_EQ(storage.reads, readsBefore + 1);
}

class EngineItemCacheOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/jobd-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  // Store and engine are locals of the test body, so they are destroyed before their folder is
  // deleted.
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string m_folder;
};

// Far more items than the cache holds, on a device and on a job, read and
// written over in turns: every read is what was last written, and the cache
// never holds more than its bounds.
TEST_F(EngineItemCacheOnDisk, ReadsAfterEvictionAreTheDatabases) {
  std::string error;
  auto store = Store::Open(m_folder + "/jobd.db", error);
  ASSERT_TRUE(store) << error;
  Snapshot snapshot;
  ASSERT_TRUE(store->Load(snapshot, error)) << error;
  EngineLimits limits;
  // Room for eight entries in all and five per user, against the forty items used below.
  limits.maxCachedItemBytes = 8 * kEntry;
  limits.maxCachedItemBytesPerUser = 5 * kEntry;
  // The engine works on the store by reference, so the store is declared first and destroyed last.
  Engine engine(*store, limits, std::move(snapshot));
  ObjectId aliceId = 0;
  ObjectId bobId = 0;
  const SessionId alice = LogIn(engine, "alice", &aliceId);
  const SessionId bob = LogIn(engine, "bob", &bobId);
  ObjectId device = 0;
  ObjectId job = 0;
  ASSERT_EQ(engine.AttachDevice(alice, DeviceIdentity{10, "MFD", {}}, device), Status::kOk);
  ASSERT_EQ(engine.CreateObject(alice, ObjectKind::kJob, device, 1, "job", job), Status::kOk);
  for (std::uint32_t pass = 1; pass <= 3; ++pass) {
    for (std::uint32_t item = 4000; item < 4040; ++item) {
      // Bob writes the 13 items divisible by 3 and alice the other 27, so both users' shares
      // overflow.
      const SessionId writer = item % 3 == 0 ? bob : alice;
      ASSERT_EQ(WriteInt(engine, writer, item % 2 == 0 ? device : job, item, item + pass), Status::kOk);
      ASSERT_LE(engine.Cache().Bytes(), limits.maxCachedItemBytes);
    }
    // Backwards, so the items written last are read first. At most eight of the forty fit in the
    // cache, so the others must come from the database.
    for (std::uint32_t item = 4039; item >= 4000; --item) {
      // The pass number is part of the value: item 4000 is 4001 in the first pass and 4002 in the
      // second, so a stale copy shows.
      ASSERT_EQ(ReadInt(engine, alice, item % 2 == 0 ? device : job, item), item + pass) << "pass " << pass;
      ASSERT_LE(engine.Cache().Bytes(), limits.maxCachedItemBytes);
    }
    for (const ObjectId user : {ObjectId{0}, aliceId, bobId}) {
      EXPECT_LE(engine.Cache().BytesOf(user), limits.maxCachedItemBytesPerUser);
    }
  }
}

}  // namespace
}  // namespace jobd
