// The SQLite store: what is committed comes back after reopening, older
// schemas are brought up to date with their data, newer ones are refused;
// and the engine keeps nothing whose commit failed.
#include "storage/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/engine.h"
#include "storage/schema.h"

namespace jobd {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/jobd-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_path = m_folder + "/jobd.db";
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string m_folder;
  std::string m_path;
};

ChangeSet SampleChanges() {
  ChangeSet changes;
  changes.putObjects.push_back(ObjectRecord{300, ObjectKind::kDevice, kServerObject, 0, 0, kFlagPresent, 4, "MFD 10"});
  changes.putObjects.push_back(ObjectRecord{301, ObjectKind::kJob, 300, 0, 0, 0, 0, ""});
  changes.putItems.emplace_back(ItemKey{300, 1034, 2}, ItemValue{ItemType::kInt32, {3, 0, 0, 0}});
  changes.putItems.emplace_back(ItemKey{301, 1014, 0}, ItemValue{ItemType::kText, {'J', 'o', 'b'}});
  changes.putItems.emplace_back(ItemKey{300, 6504, 0}, ItemValue{ItemType::kBytes, {}});
  changes.putStrings.emplace_back(6, StoredString{"555-0100", 300});
  changes.putCounters = true;
  changes.counters = Counters{302, 5};
  return changes;
}

TEST_F(StoreTest, CommittedChangesComeBackAfterReopening) {
  std::string error;
  {
    auto store = Store::Open(m_path, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Commit(SampleChanges()));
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
  // The deleted job took its items with it.
  ASSERT_EQ(snapshot.items.size(), 2u);
  EXPECT_EQ(snapshot.items[0].first, (ItemKey{300, 1034, 2}));
  EXPECT_EQ(snapshot.items[1].second, (ItemValue{ItemType::kBytes, {}}));
  EXPECT_EQ(snapshot.strings, expected.putStrings);
  EXPECT_EQ(snapshot.counters, expected.counters);
}

TEST_F(StoreTest, BringsAnOlderSchemaUpToDateWithItsData) {
  std::string error;
  {
    Database db;
    ASSERT_TRUE(db.Open(m_path, error)) << error;
    ASSERT_TRUE(Migrate(db, 1, error)) << error;
    ASSERT_EQ(SchemaVersion(db), 1);
    ASSERT_TRUE(db.Exec("INSERT INTO strings(number, text) VALUES(5, 'Orvel')"));
  }
  auto store = Store::Open(m_path, error);
  ASSERT_TRUE(store) << error;
  Snapshot snapshot;
  ASSERT_TRUE(store->Load(snapshot, error));
  ASSERT_EQ(snapshot.strings.size(), 1u);
  // Written before strings were charged to users: charged to no one.
  EXPECT_EQ(snapshot.strings[0].second, (StoredString{"Orvel", 0}));
  // The credentials table of the later schema is there now.
  EXPECT_TRUE(store->PutCredential("alice", Credential{}));
  EXPECT_TRUE(store->FindCredential("alice").has_value());
}

TEST_F(StoreTest, ResourceStringsStayChargedToTheirWriterAfterReopening) {
  EngineLimits limits;
  limits.maxStringsPerUser = 2;
  const auto logIn = [](Engine& engine, const char* user) {
    SessionId session = 0;
    LoginResult login;
    EXPECT_EQ(engine.OpenSession(session), Status::kOk);
    EXPECT_EQ(engine.Login(session, user, ClientKind::kTool, login), Status::kOk);
    return session;
  };
  std::string error;
  for (int run = 0; run < 2; ++run) {
    auto store = Store::Open(m_path, error);
    ASSERT_TRUE(store) << error;
    Snapshot snapshot;
    ASSERT_TRUE(store->Load(snapshot, error)) << error;
    Engine engine(*store, limits, std::move(snapshot));
    const SessionId alice = logIn(engine, "alice");
    if (run == 0) {
      ASSERT_EQ(engine.WriteString(alice, 1, "one"), Status::kOk);
      ASSERT_EQ(engine.WriteString(alice, 2, "two"), Status::kOk);
      continue;
    }
    EXPECT_EQ(engine.WriteString(alice, 3, "three"), Status::kValueQuotaExceeded);
    EXPECT_EQ(engine.WriteString(alice, 2, "second"), Status::kOk);
    EXPECT_EQ(engine.WriteString(logIn(engine, "bob"), 3, "three"), Status::kOk);
  }
}

TEST_F(StoreTest, RefusesADatabaseFromANewerProgram) {
  std::string error;
  {
    Database db;
    ASSERT_TRUE(db.Open(m_path, error));
    ASSERT_TRUE(Migrate(db, LatestSchemaVersion(), error));
    ASSERT_TRUE(db.Exec("UPDATE schema_version SET version = 99"));
  }
  EXPECT_FALSE(Store::Open(m_path, error));
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

// A store whose disk refuses every commit.
class RefusingPersistence : public Persistence {
 public:
  bool Commit(const ChangeSet&) override { return false; }
};

TEST(EngineCommit, KeepsNothingAndTellsNoOneWhenTheCommitFails) {
  RefusingPersistence persistence;
  Engine engine(persistence, EngineLimits{}, Snapshot{});
  SessionId session = 0;
  ASSERT_EQ(engine.OpenSession(session), Status::kOk);
  // The first login must make the user: that commit fails too.
  LoginResult login;
  EXPECT_EQ(engine.Login(session, "carol", ClientKind::kTool, login), Status::kStorageError);
  EXPECT_FALSE(engine.IsLoggedIn(session));
  EXPECT_EQ(engine.WriteString(session, 5, "text"), Status::kStorageError);
  std::string text;
  EXPECT_EQ(engine.ReadString(5, text), Status::kItemNotFound);
  ObjectId device = 0;
  EXPECT_EQ(engine.AttachDevice(DeviceIdentity{10, "MFD", {}}, device), Status::kStorageError);
  EXPECT_EQ(engine.GetDeviceId(device), Status::kDeviceAbsent);
}

}  // namespace
}  // namespace jobd
