// The job server's durable store: loads the objects and counters at start,
// serves item values and resource strings when asked for, commits each
// change set as one transaction (acknowledged only after COMMIT returns) or
// the change sets of one group as one transaction and one fsync (each then
// acknowledged only after EndGroup returns true), keeps the TCP users'
// derived keys, and holds the rows of open sets in a scratch database of
// their own (made at the first set, outside every commit, gone with the
// process).
// One owner thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/records.h"
#include "storage/database.h"

namespace jobd {

class Store : public Persistence {
 public:
  // Opens the database file and brings its schema up to date. Null with
  // `error` set (one sentence) on failure.
  static std::unique_ptr<Store> Open(const std::string& path, std::string& error);

  // What the engine keeps in memory. False with `error` set when a table
  // cannot be read.
  bool Load(Snapshot& snapshot, std::string& error);
  // On its own: one transaction. Within a group: kept or dropped whole
  // inside the group's transaction, durable only once EndGroup succeeds.
  bool Commit(const ChangeSet& changes) override;

  bool FindItem(const ItemKey& key, std::optional<StoredItem>& item) override;
  bool ItemsOf(ObjectId object, std::vector<ItemEntry>& items) override;
  bool Instances(ObjectId object, std::uint32_t item, std::vector<std::uint32_t>& instances) override;
  bool ItemBytesOf(ObjectId object, std::map<ObjectId, std::uint64_t>& bytes) override;
  bool FindString(std::uint32_t number, std::optional<StoredString>& stored) override;
  bool PutSetRows(SetId set, std::span<const AttributeRecord> rows) override;
  bool SetRow(SetId set, std::uint32_t index, AttributeRecord& row) override;
  void DropSetRows(SetId set) override;
  // The SQLite message of the last failed commit.
  std::string LastError() const { return m_lastError; }

  // The commits until EndGroup share one transaction.
  void BeginGroup();
  // Makes the group's commits durable. False when they are all lost (the
  // database is then as before the group), with LastError set.
  bool EndGroup();

  bool PutCredential(const std::string& user, const Credential& credential);
  std::optional<Credential> FindCredential(const std::string& user);

 private:
  Store() = default;
  bool Prepare();
  bool PrepareReads();
  bool PrepareScratch();
  bool LoadObjects(Snapshot& snapshot);
  bool LoadFigures(Snapshot& snapshot);
  bool ApplyChanges(const ChangeSet& changes);
  bool PutObject(const ObjectRecord& object);
  bool PutBitClaims(const std::vector<std::pair<ItemKey, std::uint32_t>>& claims);
  bool CommitAlone(const ChangeSet& changes);
  bool CommitInGroup(const ChangeSet& changes);
  void Fail();

  Database m_db;
  std::unique_ptr<Statement> m_deleteObject;
  std::unique_ptr<Statement> m_deleteItemsOf;
  std::unique_ptr<Statement> m_putObject;
  std::unique_ptr<Statement> m_deleteItem;
  std::unique_ptr<Statement> m_putItem;
  std::unique_ptr<Statement> m_putString;
  std::unique_ptr<Statement> m_putCounter;
  std::unique_ptr<Statement> m_deleteClaimsOf;
  std::unique_ptr<Statement> m_putClaim;
  std::unique_ptr<Statement> m_deleteClaim;
  std::unique_ptr<Statement> m_findItem;
  std::unique_ptr<Statement> m_itemsOf;
  std::unique_ptr<Statement> m_instances;
  std::unique_ptr<Statement> m_itemBytesOf;
  std::unique_ptr<Statement> m_findString;
  Database m_scratch;
  std::unique_ptr<Statement> m_putSetRow;
  std::unique_ptr<Statement> m_setRow;
  std::unique_ptr<Statement> m_dropSetRows;
  std::string m_lastError;
  bool m_grouping = false;
  bool m_groupOpen = false;  // the group's transaction has begun
  bool m_groupLost = false;  // SQLite ended the group's transaction on an error
};

}  // namespace jobd
