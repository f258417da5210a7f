// The SQLite store: what is committed comes back after reopening, older
// schemas are brought up to date with their data, newer ones are refused;
// open sets' rows live apart from the commits; and the engine keeps nothing
// whose commit failed.
#include "storage/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "empty_persistence.h"
#include "engine/engine.h"
#include "storage/schema.h"

namespace jobd {
namespace {

// Exercises the SQLite store on a real file and the engine on top of it. Each StoreTest case gets
// its own temporary folder, writes through a Store or a bare Database in an inner scope or loop
// pass, lets that handle close, then reopens the same path and compares what comes back. The quota
// tests build an Engine from the loaded Snapshot, so the charges they see in the second pass can
// come only from the file. The last test needs no file: its persistence refuses each commit, and
// the engine must then show no trace of the change.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; a string literal could not be
    // passed here.
    char pattern[] = "/tmp/jobd-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    // Only the path is formed here; the database file comes into being when a test first opens it.
    m_path = m_folder + "/jobd.db";
  }
  // Removes the whole folder, so files SQLite may put beside the database go too. The stores are
  // locals of the test bodies and are closed by the time this runs.
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string m_folder;
  std::string m_path;
};

// One device, 300, with a job, 301, below it. User 0x150 is charged for 4 bytes on the device, 3
// on the job and 0 for the empty value; string 6 charges its 8 characters to user 300. The usage
// figures checked after reopening are worked out from these sizes, so a change here must be
// carried over there.
ChangeSet SampleChanges() {
  ChangeSet changes;
  changes.putObjects.push_back(ObjectRecord{300, ObjectKind::kDevice, kServerObject, 0, 0, kFlagPresent, 4, "MFD 10"});
  changes.putObjects.push_back(ObjectRecord{301, ObjectKind::kJob, 300, 0, 0, 0, 0, ""});
  changes.putItems.emplace_back(ItemKey{300, 1034, 2}, ItemValue{ItemType::kInt32, {3, 0, 0, 0}});
  changes.putItems.emplace_back(ItemKey{301, 1014, 0}, ItemValue{ItemType::kText, {'J', 'o', 'b'}});
  // An empty value must come back as a present item of no bytes, not as a missing one.
  changes.putItems.emplace_back(ItemKey{300, 6504, 0}, ItemValue{ItemType::kBytes, {}});
  changes.itemsUser = 0x150;
  changes.putStrings.emplace_back(6, StoredString{"555-0100", 300});
  changes.putCounters = true;
  changes.counters = Counters{302, 5};
  return changes;
}

// Keeps a failed lookup apart from a missing row: FindItem returns true in both the found and the
// not found case, and only the optional tells them apart. Callers that use -> on the result rely
// on the item being there.
std::optional<StoredItem> Item(Store& store, const ItemKey& key) {
  std::optional<StoredItem> item;
  EXPECT_TRUE(store.FindItem(key, item));
  return item;
}

std::optional<StoredString> String(Store& store, std::uint32_t number) {
  std::optional<StoredString> stored;
  EXPECT_TRUE(store.FindString(number, stored));
  return stored;
}

TEST_F(StoreTest, CommittedChangesComeBackAfterReopening) {
  std::string error;
  {
    auto store = Store::Open(m_path, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Commit(SampleChanges()));
    // This second commit leaves putCounters unset, so the counters written by the first one must
    // survive it; the check against expected.counters covers that.
    ChangeSet removal;
    removal.deleteObjects.push_back(301);
    ASSERT_TRUE(store->Commit(removal));
  }
  auto store = Store::Open(m_path, error);
  ASSERT_TRUE(store) << error;
  Snapshot snapshot;
  ASSERT_TRUE(store->Load(snapshot, error)) << error;
  const ChangeSet expected = SampleChanges();
  ASSERT_EQ(snapshot.objects.size(), 1u);
  EXPECT_EQ(snapshot.objects[0], expected.putObjects[0]);
  EXPECT_EQ(snapshot.counters, expected.counters);
  // The deleted job took its items with it; the values are read from the
  // file, and only their figures are loaded.
  EXPECT_EQ(Item(*store, ItemKey{300, 1034, 2})->value, (ItemValue{ItemType::kInt32, {3, 0, 0, 0}}));
  EXPECT_EQ(Item(*store, ItemKey{300, 1034, 2})->user, 0x150u);
  EXPECT_EQ(Item(*store, ItemKey{300, 6504, 0})->value, (ItemValue{ItemType::kBytes, {}}));
  EXPECT_FALSE(Item(*store, ItemKey{301, 1014, 0}).has_value());
  EXPECT_EQ(String(*store, 6), (StoredString{"555-0100", 300}));
  EXPECT_FALSE(String(*store, 7).has_value());
  // The whole map is compared, so a leftover count for the deleted job 301 would fail as well.
  EXPECT_EQ(snapshot.itemCounts, (std::map<ObjectId, std::uint32_t>{{300, 2}}));
  // Only the device's 4 bytes remain: the job's 3 went with the job, and the empty value adds
  // nothing.
  EXPECT_EQ(snapshot.usage[0x150], (Usage{0, 0, 4}));
  EXPECT_EQ(snapshot.usage[300], (Usage{1, 8, 0}));
  std::vector<ItemEntry> items;
  ASSERT_TRUE(store->ItemsOf(300, items));
  // Both items of the device are listed, the empty one included, with 1034 before 6504.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].key, (ItemKey{300, 6504, 0}));
  EXPECT_EQ(items[0].length, 4u);
}

TEST_F(StoreTest, BringsAnOlderSchemaUpToDateWithItsData) {
  std::string error;
  {
    Database db;
    ASSERT_TRUE(db.Open(m_path, error)) << error;
    // Stops the schema at version 1, so that Store::Open below has to run the later steps over a
    // table that already holds a row.
    ASSERT_TRUE(Migrate(db, 1, error)) << error;
    ASSERT_EQ(SchemaVersion(db), 1);
    ASSERT_TRUE(db.Exec("INSERT INTO strings(number, text) VALUES(5, 'Orvel')"));
  }
  auto store = Store::Open(m_path, error);
  ASSERT_TRUE(store) << error;
  // Written before strings were charged to users: charged to no one.
  EXPECT_EQ(String(*store, 5), (StoredString{"Orvel", 0}));
  // The credentials table of the later schema is there now.
  EXPECT_TRUE(store->PutCredential("alice", Credential{}));
  EXPECT_TRUE(store->FindCredential("alice").has_value());
}

// A version 3 database, as the daemon left it before item values were
// charged to users, keeps every object, item, string and counter.
TEST_F(StoreTest, AVersion3DatabaseKeepsEverythingWhenItsItemsAreCharged) {
  std::string error;
  {
    Database db;
    ASSERT_TRUE(db.Open(m_path, error)) << error;
    ASSERT_TRUE(Migrate(db, 3, error)) << error;
    // The rows are given by position, so they fit the version 3 columns only; items have no user
    // column yet. The cast stores the name as bytes rather than SQLite text, and x'03000000' is
    // the number 3 with its lowest byte first, read back below as {3, 0, 0, 0}.
    ASSERT_TRUE(db.Exec("INSERT INTO objects VALUES(300, 4, 33554432, 0, 0, 1, 4, 'MFD 10');"
                        "INSERT INTO items VALUES(300, 1014, 0, 4, CAST('MFD 10' AS BLOB));"
                        "INSERT INTO items VALUES(300, 1034, 1, 3, x'03000000');"
                        "INSERT INTO strings VALUES(6, '555-0100', 300);"
                        "INSERT INTO counters VALUES('next_object_id', 301);"));
  }
  auto store = Store::Open(m_path, error);
  ASSERT_TRUE(store) << error;
  {
    // A second connection reads the version from the file itself while the store is still open.
    Database db;
    ASSERT_TRUE(db.Open(m_path, error)) << error;
    EXPECT_EQ(SchemaVersion(db), LatestSchemaVersion());
    // Pins the number itself, so adding a schema step makes this line fail until it is raised
    // along with the tests.
    EXPECT_EQ(LatestSchemaVersion(), 5);
  }
  Snapshot snapshot;
  ASSERT_TRUE(store->Load(snapshot, error)) << error;
  ASSERT_EQ(snapshot.objects.size(), 1u);
  EXPECT_EQ(snapshot.objects[0].name, "MFD 10");
  EXPECT_EQ(snapshot.counters.nextObjectId, 301u);
  EXPECT_EQ(Item(*store, ItemKey{300, 1014, 0})->value, (ItemValue{ItemType::kText, {'M', 'F', 'D', ' ', '1', '0'}}));
  EXPECT_EQ(Item(*store, ItemKey{300, 1034, 1})->value, (ItemValue{ItemType::kInt32, {3, 0, 0, 0}}));
  EXPECT_EQ(Item(*store, ItemKey{300, 1034, 1})->user, 0u);
  EXPECT_EQ(String(*store, 6), (StoredString{"555-0100", 300}));
  // Items written before were charged to no one, whom no quota limits.
  EXPECT_EQ(snapshot.usage[0], (Usage{0, 0, 10}));
  EXPECT_EQ(snapshot.usage[300], (Usage{1, 8, 0}));
  EXPECT_EQ(snapshot.itemCounts[300], 2u);
}

// Set rows are not part of the durable records: put inside a group, they
// are there at once and whatever becomes of the group; dropped, they are
// gone. A set of 100,000 members is more than the scratch database caches.
TEST_F(StoreTest, SetRowsLiveApartFromTheCommits) {
  std::string error;
  auto store = Store::Open(m_path, error);
  ASSERT_TRUE(store) << error;
  std::vector<AttributeRecord> rows;
  for (std::uint32_t member = 0; member < 100000; ++member) {
    // Each row's object is 0x100 plus its position, so a row read back shows whether the position
    // was kept: row 99999 must hold object 100255.
    rows.push_back(AttributeRecord{0x100 + member, 0, 0});
  }
  store->BeginGroup();
  // Gives the open group a durable change, so the set rows are put, read and dropped while that
  // commit is still part of the group.
  ASSERT_TRUE(store->Commit(SampleChanges()));
  ASSERT_TRUE(store->PutSetRows(7, rows));
  ASSERT_TRUE(store->PutSetRows(8, std::vector<AttributeRecord>{{300, 1034, 2}}));
  AttributeRecord row;
  ASSERT_TRUE(store->SetRow(7, 99999, row));
  EXPECT_EQ(row.object, 0x100u + 99999u);
  ASSERT_TRUE(store->SetRow(7, 0, row));
  EXPECT_EQ(row.object, 0x100u);
  ASSERT_TRUE(store->SetRow(8, 0, row));
  EXPECT_EQ(row.instance, 2u);
  // Positions count from 0, so 100000 is one past the last row and must be reported as absent.
  EXPECT_FALSE(store->SetRow(7, 100000, row));
  store->DropSetRows(7);
  EXPECT_FALSE(store->SetRow(7, 0, row));
  // Dropping set 7 must leave set 8 alone, though both were put in the same group.
  EXPECT_TRUE(store->SetRow(8, 0, row));
  // The group must still end well after rows were put and dropped inside it.
  ASSERT_TRUE(store->EndGroup());
}

TEST_F(StoreTest, ResourceStringsStayChargedToTheirWriterAfterReopening) {
  EngineLimits limits;
  limits.maxStringsPerUser = 2;
  // Uses EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
  // compile in a lambda that returns the session.
  const auto logIn = [](Engine& engine, const char* user) {
    SessionId session = 0;
    LoginResult login;
    EXPECT_EQ(engine.OpenSession(session), Status::kOk);
    EXPECT_EQ(engine.Login(session, user, ClientKind::kTool, login), Status::kOk);
    return session;
  };
  std::string error;
  // The first pass fills alice's quota of two strings; the second starts from a new store and
  // engine on the same file.
  for (int run = 0; run < 2; ++run) {
    auto store = Store::Open(m_path, error);
    ASSERT_TRUE(store) << error;
    Snapshot snapshot;
    ASSERT_TRUE(store->Load(snapshot, error)) << error;
    // The engine works on the store by reference; being declared later, it is destroyed first at
    // the end of each pass.
    Engine engine(*store, limits, std::move(snapshot));
    const SessionId alice = logIn(engine, "alice");
    if (run == 0) {
      ASSERT_EQ(engine.WriteString(alice, 1, "one"), Status::kOk);
      ASSERT_EQ(engine.WriteString(alice, 2, "two"), Status::kOk);
      continue;
    }
    EXPECT_EQ(engine.WriteString(alice, 3, "three"), Status::kValueQuotaExceeded);
    // Writing over string 2 keeps alice at two strings, so it passes although a third was just
    // refused. Bob has a count of his own.
    EXPECT_EQ(engine.WriteString(alice, 2, "second"), Status::kOk);
    EXPECT_EQ(engine.WriteString(logIn(engine, "bob"), 3, "three"), Status::kOk);
  }
}

// Item values are charged to their last writer, across restarts: a value
// written over by another user, or deleted with its object, frees its room.
TEST_F(StoreTest, ItemValuesStayChargedToTheirLastWriterAfterReopening) {
  EngineLimits limits;
  limits.maxItemBytesPerUser = 8;
  const auto logIn = [](Engine& engine, const char* user) {
    SessionId session = 0;
    LoginResult login;
    EXPECT_EQ(engine.OpenSession(session), Status::kOk);
    EXPECT_EQ(engine.Login(session, user, ClientKind::kTool, login), Status::kOk);
    return session;
  };
  const auto write = [](Engine& engine, SessionId session, ObjectId object, std::uint32_t item) {
    // Each write is 4 bytes, so the limit of 8 has room for exactly two values per user.
    const ItemWrite value{item, 0, static_cast<std::uint8_t>(ItemType::kInt32), 4, {1, 2, 3, 4}};
    std::size_t failed = 0;
    return engine.WriteItems(session, object, std::span(&value, 1), failed);
  };
  std::string error;
  // Declared outside the loop because the second pass deletes the job that the first one made.
  ObjectId job = 0;
  for (int run = 0; run < 2; ++run) {
    auto store = Store::Open(m_path, error);
    ASSERT_TRUE(store) << error;
    Snapshot snapshot;
    ASSERT_TRUE(store->Load(snapshot, error)) << error;
    Engine engine(*store, limits, std::move(snapshot));
    const SessionId alice = logIn(engine, "alice");
    const SessionId bob = logIn(engine, "bob");
    if (run == 0) {
      ObjectId device = 0;
      ASSERT_EQ(engine.AttachDevice(alice, DeviceIdentity{10, "MFD", {}}, device), Status::kOk);
      ASSERT_EQ(engine.CreateObject(alice, ObjectKind::kJob, device, 1, "job", job), Status::kOk);
      ASSERT_EQ(write(engine, alice, kServerObject, 3001), Status::kOk);
      ASSERT_EQ(write(engine, alice, job, 3002), Status::kOk);
      continue;
    }
    // Alice holds 8 bytes from the first pass, 3001 on the server object and 3002 on the job;
    // another 4 would make 12.
    EXPECT_EQ(write(engine, alice, kServerObject, 3003), Status::kItemQuotaExceeded);
    // Bob takes over 3001, which brings alice down to 4 bytes. Her 3003 then fits and fills the 8
    // again, so 3004 is refused.
    EXPECT_EQ(write(engine, bob, kServerObject, 3001), Status::kOk);
    EXPECT_EQ(write(engine, alice, kServerObject, 3003), Status::kOk);
    EXPECT_EQ(write(engine, alice, kServerObject, 3004), Status::kItemQuotaExceeded);
    // Takes 3002 away with the job, which leaves alice 4 bytes and room for 3004.
    ASSERT_EQ(engine.DeleteObject(alice, job), Status::kOk);
    EXPECT_EQ(write(engine, alice, kServerObject, 3004), Status::kOk);
  }
}

TEST_F(StoreTest, RefusesADatabaseFromANewerProgram) {
  std::string error;
  {
    Database db;
    ASSERT_TRUE(db.Open(m_path, error));
    // The tables are those of the current schema, so the version number is the only ground for
    // refusing the file.
    ASSERT_TRUE(Migrate(db, LatestSchemaVersion(), error));
    ASSERT_TRUE(db.Exec("UPDATE schema_version SET version = 99"));
  }
  EXPECT_FALSE(Store::Open(m_path, error));
  // Checks the reason too, so that a failure to open for some other cause does not pass.
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// A store whose disk refuses every commit and holds nothing to read.
class RefusingPersistence : public EmptyPersistence {
 public:
  bool Commit(const ChangeSet&) override { return false; }
};

TEST(EngineCommit, KeepsNothingAndTellsNoOneWhenTheCommitFails) {
  RefusingPersistence persistence;
  Engine engine(persistence, EngineLimits{}, Snapshot{});
  SessionId session = 0;
  // Opening a session succeeds here, so it does not depend on a commit.
  ASSERT_EQ(engine.OpenSession(session), Status::kOk);
  // The first login must make the user: that commit fails too.
  LoginResult login;
  EXPECT_EQ(engine.Login(session, "carol", ClientKind::kTool, login), Status::kStorageError);
  EXPECT_FALSE(engine.IsLoggedIn(session));
  // The session is not logged in, yet the answer is the storage error: the write got as far as the
  // commit.
  EXPECT_EQ(engine.WriteString(session, 5, "text"), Status::kStorageError);
  std::string text;
  // Reading it back shows that the engine did not keep the text in memory after the failed commit.
  EXPECT_EQ(engine.ReadString(5, text), Status::kItemNotFound);
  ObjectId device = 0;
  EXPECT_EQ(engine.AttachDevice(session, DeviceIdentity{10, "MFD", {}}, device), Status::kStorageError);
  EXPECT_EQ(engine.GetDeviceId(device), Status::kDeviceAbsent);
}

}  // namespace
}  // namespace jobd
