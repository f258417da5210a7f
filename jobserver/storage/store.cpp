// Loading and committing the job server's records.
#include "storage/store.h"

#include <algorithm>

#include "storage/schema.h"

namespace jobd {
namespace {

constexpr const char* kNextObjectId = "next_object_id";
constexpr const char* kNextSequence = "next_sequence";

template <std::size_t N>
bool CopyFixed(const std::vector<std::uint8_t>& from, std::array<std::uint8_t, N>& to) {
  if (from.size() != N) {
    return false;
  }
  std::copy(from.begin(), from.end(), to.begin());
  return true;
}

}  // namespace

std::unique_ptr<Store> Store::Open(const std::string& path, std::string& error) {
  std::unique_ptr<Store> store(new Store());
  if (!store->m_db.Open(path, error) || !Migrate(store->m_db, LatestSchemaVersion(), error)) {
    return nullptr;
  }
  if (!store->Prepare()) {
    error = "cannot prepare the database statements: " + store->m_db.Error();
    return nullptr;
  }
  return store;
}

bool Store::Prepare() {
  m_deleteObject = std::make_unique<Statement>(m_db, "DELETE FROM objects WHERE id = ?");
  m_deleteItemsOf = std::make_unique<Statement>(m_db, "DELETE FROM items WHERE object = ?");
  m_putObject = std::make_unique<Statement>(
      m_db,
      "INSERT OR REPLACE INTO objects(id, kind, container, owner, subtype, flags, seq, name)"
      " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  m_deleteItem = std::make_unique<Statement>(m_db, "DELETE FROM items WHERE object = ? AND item = ? AND instance = ?");
  m_putItem = std::make_unique<Statement>(
      m_db, "INSERT OR REPLACE INTO items(object, item, instance, type, value) VALUES(?, ?, ?, ?, ?)");
  m_putString = std::make_unique<Statement>(m_db, "INSERT OR REPLACE INTO strings(number, text, user) VALUES(?, ?, ?)");
  m_putCounter = std::make_unique<Statement>(m_db, "INSERT OR REPLACE INTO counters(name, value) VALUES(?, ?)");
  return m_deleteObject->Ok() && m_deleteItemsOf->Ok() && m_putObject->Ok() && m_deleteItem->Ok() && m_putItem->Ok() &&
         m_putString->Ok() && m_putCounter->Ok();
}

bool Store::Load(Snapshot& snapshot, std::string& error) {
  snapshot = Snapshot{};
  Statement objects(m_db, "SELECT id, kind, container, owner, subtype, flags, seq, name FROM objects ORDER BY id");
  while (objects.Next()) {
    ObjectRecord object;
    object.id = static_cast<ObjectId>(objects.Int(0));
    object.kind = static_cast<ObjectKind>(objects.Int(1));
    object.container = static_cast<ObjectId>(objects.Int(2));
    object.owner = static_cast<ObjectId>(objects.Int(3));
    object.subtype = static_cast<std::uint32_t>(objects.Int(4));
    object.flags = static_cast<std::uint16_t>(objects.Int(5));
    object.sequence = static_cast<std::uint64_t>(objects.Int(6));
    object.name = objects.Text(7);
    snapshot.objects.push_back(std::move(object));
  }
  Statement items(m_db, "SELECT object, item, instance, type, value FROM items ORDER BY object, item, instance");
  while (items.Next()) {
    const ItemKey key{static_cast<ObjectId>(items.Int(0)), static_cast<std::uint32_t>(items.Int(1)),
                      static_cast<std::uint32_t>(items.Int(2))};
    snapshot.items.emplace_back(key, ItemValue{static_cast<ItemType>(items.Int(3)), items.Blob(4)});
  }
  Statement strings(m_db, "SELECT number, text, user FROM strings ORDER BY number");
  while (strings.Next()) {
    snapshot.strings.emplace_back(static_cast<std::uint32_t>(strings.Int(0)),
                                  StoredString{strings.Text(1), static_cast<ObjectId>(strings.Int(2))});
  }
  Statement counters(m_db, "SELECT name, value FROM counters");
  while (counters.Next()) {
    const std::string name = counters.Text(0);
    if (name == kNextObjectId) {
      snapshot.counters.nextObjectId = static_cast<ObjectId>(counters.Int(1));
    } else if (name == kNextSequence) {
      snapshot.counters.nextSequence = static_cast<std::uint64_t>(counters.Int(1));
    }
  }
  if (objects.Failed() || items.Failed() || strings.Failed() || counters.Failed()) {
    error = "cannot read the database: " + m_db.Error();
    return false;
  }
  return true;
}

bool Store::Commit(const ChangeSet& changes) {
  return m_grouping ? CommitInGroup(changes) : CommitAlone(changes);
}

void Store::Fail() { m_lastError = m_db.Error(); }

bool Store::CommitAlone(const ChangeSet& changes) {
  if (!m_db.Exec("BEGIN IMMEDIATE")) {
    Fail();
    return false;
  }
  if (ApplyChanges(changes) && m_db.Exec("COMMIT")) {
    return true;
  }
  Fail();
  m_db.Exec("ROLLBACK");
  return false;
}

bool Store::CommitInGroup(const ChangeSet& changes) {
  if (m_groupLost) {
    return false;
  }
  if (!m_groupOpen) {
    if (!m_db.Exec("BEGIN IMMEDIATE")) {
      Fail();
      return false;
    }
    m_groupOpen = true;
  }
  // A savepoint per change set: a refused one leaves the others in the group.
  if (m_db.Exec("SAVEPOINT change") && ApplyChanges(changes) && m_db.Exec("RELEASE change")) {
    return true;
  }
  Fail();
  if (m_db.InTransaction()) {
    m_db.Exec("ROLLBACK TO change");
    m_db.Exec("RELEASE change");
  } else {
    // Some I/O errors make SQLite roll back the whole transaction.
    m_groupLost = true;
  }
  return false;
}

void Store::BeginGroup() {
  m_grouping = true;
  m_groupOpen = false;
  m_groupLost = false;
}

bool Store::EndGroup() {
  const bool open = m_groupOpen;
  const bool lost = m_groupLost;
  m_grouping = false;
  m_groupOpen = false;
  m_groupLost = false;
  if (lost) {
    return false;
  }
  if (!open || m_db.Exec("COMMIT")) {
    return true;
  }
  Fail();
  m_db.Exec("ROLLBACK");
  return false;
}

bool Store::ApplyChanges(const ChangeSet& changes) {
  for (const ObjectId id : changes.deleteObjects) {
    if (!m_deleteObject->Bind(1, id).Run() || !m_deleteItemsOf->Bind(1, id).Run()) {
      return false;
    }
  }
  for (const ObjectRecord& object : changes.putObjects) {
    if (!PutObject(object)) {
      return false;
    }
  }
  for (const ItemKey& key : changes.deleteItems) {
    if (!m_deleteItem->Bind(1, key.object).Bind(2, key.item).Bind(3, key.instance).Run()) {
      return false;
    }
  }
  for (const auto& [key, value] : changes.putItems) {
    if (!m_putItem->Bind(1, key.object)
             .Bind(2, key.item)
             .Bind(3, key.instance)
             .Bind(4, static_cast<std::int64_t>(value.type))
             .Bind(5, value.bytes)
             .Run()) {
      return false;
    }
  }
  for (const auto& [number, stored] : changes.putStrings) {
    if (!m_putString->Bind(1, number).BindText(2, stored.text).Bind(3, stored.user).Run()) {
      return false;
    }
  }
  for (const auto& [user, credential] : changes.putCredentials) {
    if (!PutCredential(user, credential)) {
      return false;
    }
  }
  for (const std::string& user : changes.deleteCredentials) {
    if (!Statement(m_db, "DELETE FROM credentials WHERE user = ?").BindText(1, user).Run()) {
      return false;
    }
  }
  if (changes.putCounters) {
    return m_putCounter->BindText(1, kNextObjectId).Bind(2, changes.counters.nextObjectId).Run() &&
           m_putCounter->BindText(1, kNextSequence)
               .Bind(2, static_cast<std::int64_t>(changes.counters.nextSequence))
               .Run();
  }
  return true;
}

bool Store::PutObject(const ObjectRecord& object) {
  return m_putObject->Bind(1, object.id)
      .Bind(2, static_cast<std::int64_t>(object.kind))
      .Bind(3, object.container)
      .Bind(4, object.owner)
      .Bind(5, object.subtype)
      .Bind(6, object.flags)
      .Bind(7, static_cast<std::int64_t>(object.sequence))
      .BindText(8, object.name)
      .Run();
}

bool Store::PutCredential(const std::string& user, const Credential& credential) {
  Statement put(m_db,
                "INSERT OR REPLACE INTO credentials(user, salt, iterations, stored_key, server_key)"
                " VALUES(?, ?, ?, ?, ?)");
  return put.BindText(1, user)
      .Bind(2, credential.salt)
      .Bind(3, credential.iterations)
      .Bind(4, credential.storedKey)
      .Bind(5, credential.serverKey)
      .Run();
}

std::optional<Credential> Store::FindCredential(const std::string& user) {
  Statement find(m_db, "SELECT salt, iterations, stored_key, server_key FROM credentials WHERE user = ?");
  find.BindText(1, user);
  if (!find.Next()) {
    return std::nullopt;
  }
  Credential credential;
  credential.iterations = static_cast<std::uint32_t>(find.Int(1));
  if (!CopyFixed(find.Blob(0), credential.salt) || !CopyFixed(find.Blob(2), credential.storedKey) ||
      !CopyFixed(find.Blob(3), credential.serverKey)) {
    return std::nullopt;
  }
  return credential;
}

}  // namespace jobd
