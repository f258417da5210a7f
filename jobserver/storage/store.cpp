// Loading and committing the job server's records.
#include "storage/store.h"

#include <algorithm>

#include "storage/schema.h"

namespace jobd {
namespace {

// Keeps the server's records in a SQLite file and the rows of open sets in a second, scratch
// database. Open migrates the file and prepares the statements that later reads and commits reuse;
// Load then fills a snapshot with object records, counts and byte sums, leaving item values to
// FindItem. Commit hands a change set to ApplyChanges either in a transaction of its own or,
// between BeginGroup and EndGroup, under a savepoint in a shared one. The reused statements and
// group flags are shared state, so calls must not overlap.
constexpr const char* kNextObjectId = "next_object_id";
// These names are keys in the counters table, written by ApplyChanges and matched by LoadObjects;
// if a text changed, rows already stored would no longer be recognised.
constexpr const char* kNextSequence = "next_sequence";

// Refuses a blob that is not exactly N bytes long and leaves `to` untouched, so the copy cannot
// overrun the array.
template <std::size_t N>
bool CopyFixed(const std::vector<std::uint8_t>& from, std::array<std::uint8_t, N>& to) {
  if (from.size() != N) {
    return false;
  }
  std::copy(from.begin(), from.end(), to.begin());
  return true;
}

}  // namespace

// SQLite resolves table and column names when it prepares a statement, so the migrations must run
// before Prepare and PrepareReads. On failure the half-opened store is destroyed with the local
// pointer.
std::unique_ptr<Store> Store::Open(const std::string& path, std::string& error) {
  std::unique_ptr<Store> store(new Store());
  if (!store->m_db.Open(path, error) || !Migrate(store->m_db, LatestSchemaVersion(), error)) {
    return nullptr;
  }
  if (!store->Prepare() || !store->PrepareReads()) {
    error = "cannot prepare the database statements: " + store->m_db.Error();
    return nullptr;
  }
  return store;
}

// All statements are created before the first Ok check, so a failure is reported only at the end,
// and Open then discards the store. INSERT OR REPLACE lets a put overwrite a row with the same
// unique key.
bool Store::Prepare() {
  m_deleteObject = std::make_unique<Statement>(m_db, "DELETE FROM objects WHERE id = ?");
  m_deleteItemsOf = std::make_unique<Statement>(m_db, "DELETE FROM items WHERE object = ?");
  m_putObject = std::make_unique<Statement>(
      m_db,
      "INSERT OR REPLACE INTO objects(id, kind, container, owner, subtype, flags, seq, name)"
      " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  m_deleteItem = std::make_unique<Statement>(m_db, "DELETE FROM items WHERE object = ? AND item = ? AND instance = ?");
  m_putItem = std::make_unique<Statement>(
      m_db, "INSERT OR REPLACE INTO items(object, item, instance, type, value, user) VALUES(?, ?, ?, ?, ?, ?)");
  m_putString = std::make_unique<Statement>(m_db, "INSERT OR REPLACE INTO strings(number, text, user) VALUES(?, ?, ?)");
  m_putCounter = std::make_unique<Statement>(m_db, "INSERT OR REPLACE INTO counters(name, value) VALUES(?, ?)");
  m_deleteClaimsOf = std::make_unique<Statement>(m_db, "DELETE FROM bit_claims WHERE object = ?");
  m_putClaim = std::make_unique<Statement>(
      m_db, "INSERT OR REPLACE INTO bit_claims(object, item, instance, bits) VALUES(?, ?, ?, ?)");
  m_deleteClaim =
      std::make_unique<Statement>(m_db, "DELETE FROM bit_claims WHERE object = ? AND item = ? AND instance = ?");
  return m_deleteObject->Ok() && m_deleteItemsOf->Ok() && m_putObject->Ok() && m_deleteItem->Ok() && m_putItem->Ok() &&
         m_putString->Ok() && m_putCounter->Ok() && m_deleteClaimsOf->Ok() && m_putClaim->Ok() && m_deleteClaim->Ok();
}

bool Store::PrepareReads() {
  m_findItem = std::make_unique<Statement>(
      m_db, "SELECT type, value, user FROM items WHERE object = ? AND item = ? AND instance = ?");
  m_itemsOf = std::make_unique<Statement>(
      m_db, "SELECT item, instance, type, length(value) FROM items WHERE object = ? ORDER BY item, instance");
  m_instances = std::make_unique<Statement>(
      m_db, "SELECT instance FROM items WHERE object = ? AND item = ? ORDER BY instance");
  m_itemBytesOf =
      std::make_unique<Statement>(m_db, "SELECT user, sum(length(value)) FROM items WHERE object = ? GROUP BY user");
  m_findString = std::make_unique<Statement>(m_db, "SELECT text, user FROM strings WHERE number = ?");
  return m_findItem->Ok() && m_itemsOf->Ok() && m_instances->Ok() && m_itemBytesOf->Ok() && m_findString->Ok();
}

// Made at the first set, so that a daemon whose clients make none never has one.
bool Store::PrepareScratch() {
  // A set m_putSetRow is the sign that the scratch database is ready; SetRow and DropSetRows test
  // it too.
  if (m_putSetRow) {
    return true;
  }
  std::string error;
  if (!m_scratch.OpenScratch(error) ||
      !m_scratch.Exec("CREATE TABLE set_rows(set_id INTEGER NOT NULL, idx INTEGER NOT NULL, object INTEGER NOT NULL,"
                      " item INTEGER NOT NULL, instance INTEGER NOT NULL, PRIMARY KEY(set_id, idx)) WITHOUT ROWID")) {
    return false;
  }
  // Held in a local until all three statements have proved good; assigning the member here would
  // make a half-prepared scratch database look ready.
  auto put = std::make_unique<Statement>(
      m_scratch, "INSERT OR REPLACE INTO set_rows(set_id, idx, object, item, instance) VALUES(?, ?, ?, ?, ?)");
  m_setRow = std::make_unique<Statement>(m_scratch,
                                         "SELECT object, item, instance FROM set_rows WHERE set_id = ? AND idx = ?");
  m_dropSetRows = std::make_unique<Statement>(m_scratch, "DELETE FROM set_rows WHERE set_id = ?");
  if (!put->Ok() || !m_setRow->Ok() || !m_dropSetRows->Ok()) {
    return false;
  }
  m_putSetRow = std::move(put);
  return true;
}

bool Store::Load(Snapshot& snapshot, std::string& error) {
  snapshot = Snapshot{};
  if (!LoadObjects(snapshot) || !LoadFigures(snapshot)) {
    error = "cannot read the database: " + m_db.Error();
    return false;
  }
  return true;
}

bool Store::LoadObjects(Snapshot& snapshot) {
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
  Statement counters(m_db, "SELECT name, value FROM counters");
  while (counters.Next()) {
    const std::string name = counters.Text(0);
    // Rows with other names are ignored, and a missing row leaves the snapshot's initial value in
    // place.
    if (name == kNextObjectId) {
      snapshot.counters.nextObjectId = static_cast<ObjectId>(counters.Int(1));
    } else if (name == kNextSequence) {
      snapshot.counters.nextSequence = static_cast<std::uint64_t>(counters.Int(1));
    }
  }
  Statement claims(m_db, "SELECT object, item, instance, bits FROM bit_claims");
  while (claims.Next()) {
    const ItemKey key{static_cast<ObjectId>(claims.Int(0)), static_cast<std::uint32_t>(claims.Int(1)),
                      static_cast<std::uint32_t>(claims.Int(2))};
    snapshot.bitClaims[key] = static_cast<std::uint32_t>(claims.Int(3));
  }
  // The loops end both after the last row and on an error, so Failed is what tells a complete
  // table from one that broke off.
  return !objects.Failed() && !counters.Failed() && !claims.Failed();
}

// The figures the limits need, without the values themselves.
bool Store::LoadFigures(Snapshot& snapshot) {
  Statement counts(m_db, "SELECT object, count(*) FROM items GROUP BY object");
  while (counts.Next()) {
    snapshot.itemCounts[static_cast<ObjectId>(counts.Int(0))] = static_cast<std::uint32_t>(counts.Int(1));
  }
  Statement itemBytes(m_db, "SELECT user, sum(length(value)) FROM items GROUP BY user");
  while (itemBytes.Next()) {
    snapshot.usage[static_cast<ObjectId>(itemBytes.Int(0))].itemBytes = static_cast<std::uint64_t>(itemBytes.Int(1));
  }
  // Texts are counted in bytes, as they were written.
  Statement strings(m_db, "SELECT user, count(*), sum(length(CAST(text AS BLOB))) FROM strings GROUP BY user");
  // For text, length() counts characters: "é" would count 1 although its UTF-8 form has 2 bytes.
  // The cast to BLOB gives 2.
  while (strings.Next()) {
    Usage& usage = snapshot.usage[static_cast<ObjectId>(strings.Int(0))];
    usage.strings = static_cast<std::uint64_t>(strings.Int(1));
    usage.stringBytes = static_cast<std::uint64_t>(strings.Int(2));
  }
  return !counts.Failed() && !itemBytes.Failed() && !strings.Failed();
}

// True means that the lookup worked, not that the item exists: a missing row gives true with an
// empty `item`, a read error gives false.
bool Store::FindItem(const ItemKey& key, std::optional<StoredItem>& item) {
  item.reset();
  Statement& find = *m_findItem;
  find.Bind(1, key.object).Bind(2, key.item).Bind(3, key.instance);
  if (find.Next()) {
    item = StoredItem{ItemValue{static_cast<ItemType>(find.Int(0)), find.Blob(1)}, static_cast<ObjectId>(find.Int(2))};
  }
  // The outcome is taken before Reset readies the shared statement for its next use. Without the
  // reset, a statement stopped on its row would keep SQLite's read transaction open.
  const bool ok = !find.Failed();
  find.Reset();
  return ok;
}

bool Store::ItemsOf(ObjectId object, std::vector<ItemEntry>& items) {
  items.clear();
  Statement& list = *m_itemsOf;
  list.Bind(1, object);
  while (list.Next()) {
    items.push_back(ItemEntry{ItemKey{object, static_cast<std::uint32_t>(list.Int(0)),
                                      static_cast<std::uint32_t>(list.Int(1))},
                              static_cast<ItemType>(list.Int(2)), static_cast<std::uint32_t>(list.Int(3))});
  }
  const bool ok = !list.Failed();
  list.Reset();
  return ok;
}

bool Store::Instances(ObjectId object, std::uint32_t item, std::vector<std::uint32_t>& instances) {
  instances.clear();
  Statement& list = *m_instances;
  list.Bind(1, object).Bind(2, item);
  while (list.Next()) {
    instances.push_back(static_cast<std::uint32_t>(list.Int(0)));
  }
  const bool ok = !list.Failed();
  list.Reset();
  return ok;
}

// Splits one object's value bytes by the user recorded with them: values of 10 and 5 bytes under
// one user and 7 under another give 15 and 7.
bool Store::ItemBytesOf(ObjectId object, std::map<ObjectId, std::uint64_t>& bytes) {
  bytes.clear();
  Statement& sum = *m_itemBytesOf;
  sum.Bind(1, object);
  while (sum.Next()) {
    bytes[static_cast<ObjectId>(sum.Int(0))] = static_cast<std::uint64_t>(sum.Int(1));
  }
  const bool ok = !sum.Failed();
  sum.Reset();
  return ok;
}

bool Store::FindString(std::uint32_t number, std::optional<StoredString>& stored) {
  stored.reset();
  Statement& find = *m_findString;
  find.Bind(1, number);
  if (find.Next()) {
    stored = StoredString{find.Text(0), static_cast<ObjectId>(find.Int(1))};
  }
  const bool ok = !find.Failed();
  find.Reset();
  return ok;
}

// A row's position in the span becomes its idx, so three rows get 0, 1 and 2, the numbers SetRow
// looks up. The single transaction keeps a failed insert from leaving part of the set behind, and
// it is independent of any group open on m_db.
bool Store::PutSetRows(SetId set, std::span<const AttributeRecord> rows) {
  if (!PrepareScratch() || !m_scratch.Exec("BEGIN")) {
    return false;
  }
  std::uint32_t index = 0;
  for (const AttributeRecord& row : rows) {
    if (!m_putSetRow->Bind(1, set).Bind(2, index++).Bind(3, row.object).Bind(4, row.item).Bind(5, row.instance).Run()) {
      m_scratch.Exec("ROLLBACK");
      return false;
    }
  }
  return m_scratch.Exec("COMMIT");
}

// False stands alike for an index without a row, a read error and a scratch database never made;
// `row` is then unchanged.
bool Store::SetRow(SetId set, std::uint32_t index, AttributeRecord& row) {
  if (!m_putSetRow) {
    return false;
  }
  Statement& find = *m_setRow;
  find.Bind(1, set).Bind(2, index);
  const bool found = find.Next();
  if (found) {
    row = AttributeRecord{static_cast<std::uint32_t>(find.Int(0)), static_cast<std::uint32_t>(find.Int(1)),
                          static_cast<std::uint32_t>(find.Int(2))};
  }
  find.Reset();
  return found;
}

void Store::DropSetRows(SetId set) {
  // A set that cannot be dropped only takes room in the scratch file until the process ends.
  if (m_putSetRow) {
    m_dropSetRows->Bind(1, set).Run();
  }
}

bool Store::Commit(const ChangeSet& changes) {
  return m_grouping ? CommitInGroup(changes) : CommitAlone(changes);
}

// Must run before any rollback: SQLite's message belongs to the latest call on the connection, so
// another statement could replace the cause.
void Store::Fail() { m_lastError = m_db.Error(); }

bool Store::CommitAlone(const ChangeSet& changes) {
  // IMMEDIATE asks for the write lock at once, so a competing writer shows up here, before any
  // change has been applied.
  if (!m_db.Exec("BEGIN IMMEDIATE")) {
    Fail();
    return false;
  }
  if (ApplyChanges(changes) && m_db.Exec("COMMIT")) {
    return true;
  }
  Fail();
  // A failed COMMIT can leave the transaction open, and the next BEGIN would then be refused.
  m_db.Exec("ROLLBACK");
  return false;
}

// The group's transaction begins with its first commit, so an empty group takes no write lock. If
// BEGIN fails, m_groupOpen stays false and the next commit tries again.
bool Store::CommitInGroup(const ChangeSet& changes) {
  // Once SQLite has ended the transaction, nothing more may run: a SAVEPOINT outside a transaction
  // starts one and its RELEASE commits it, which would keep part of a group that EndGroup reports
  // as lost.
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
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; the RELEASE after it
    // takes it off.
    m_db.Exec("ROLLBACK TO change");
    m_db.Exec("RELEASE change");
  } else {
    // Some I/O errors make SQLite roll back the whole transaction.
    m_groupLost = true;
  }
  return false;
}

// Must not be called while a group's transaction is open: with m_groupOpen cleared, the next
// commit would issue BEGIN inside it, which SQLite refuses.
void Store::BeginGroup() {
  m_grouping = true;
  m_groupOpen = false;
  m_groupLost = false;
}

bool Store::EndGroup() {
  // The flags are copied and cleared first, so that every return below leaves the store committing
  // singly again.
  const bool open = m_groupOpen;
  const bool lost = m_groupLost;
  m_grouping = false;
  m_groupOpen = false;
  m_groupLost = false;
  // There is no transaction left to end, and m_lastError still holds the cause that CommitInGroup
  // recorded.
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

// Needs a transaction opened by the caller, which also undoes the partial work after false.
// Objects and items are deleted before they are put, so a key in both lists ends with the new row.
// Credentials run the other way: a user in both lists ends up deleted.
bool Store::ApplyChanges(const ChangeSet& changes) {
  for (const ObjectId id : changes.deleteObjects) {
    // Items and claims go too, so that an object put later under this id does not inherit them.
    if (!m_deleteObject->Bind(1, id).Run() || !m_deleteItemsOf->Bind(1, id).Run() ||
        !m_deleteClaimsOf->Bind(1, id).Run()) {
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
  // One user, itemsUser, is recorded on all items of the change set; the byte sums group by it.
  for (const auto& [key, value] : changes.putItems) {
    if (!m_putItem->Bind(1, key.object)
             .Bind(2, key.item)
             .Bind(3, key.instance)
             .Bind(4, static_cast<std::int64_t>(value.type))
             .Bind(5, value.bytes)
             .Bind(6, changes.itemsUser)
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
  if (changes.putCounters &&
      !(m_putCounter->BindText(1, kNextObjectId).Bind(2, changes.counters.nextObjectId).Run() &&
        m_putCounter->BindText(1, kNextSequence).Bind(2, static_cast<std::int64_t>(changes.counters.nextSequence)).Run())) {
    return false;
  }
  return PutBitClaims(changes.putBitClaims);
}

// A claim of 0 bits deletes the row instead of storing a zero, so Load does not bring a cleared
// claim back.
bool Store::PutBitClaims(const std::vector<std::pair<ItemKey, std::uint32_t>>& claims) {
  for (const auto& [key, bits] : claims) {
    const bool ok = bits == 0 ? m_deleteClaim->Bind(1, key.object).Bind(2, key.item).Bind(3, key.instance).Run()
                              : m_putClaim->Bind(1, key.object).Bind(2, key.item).Bind(3, key.instance).Bind(4, bits).Run();
    if (!ok) {
      return false;
    }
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

// Within ApplyChanges this belongs to the change set's transaction; called directly with no
// transaction open, SQLite commits the statement by itself.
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

// An unknown user, a failed read and a stored field of the wrong length all give nullopt, without
// setting m_lastError.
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
