// The job server's durable store: loads everything at start, commits each
// change set as one transaction (acknowledged only after COMMIT returns) or
// the change sets of one group as one transaction and one fsync (each then
// acknowledged only after EndGroup returns true), and keeps the TCP users'
// derived keys. One owner thread at a time.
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

  // Everything persistent. False with `error` set when a table cannot be read.
  bool Load(Snapshot& snapshot, std::string& error);
  // On its own: one transaction. Within a group: kept or dropped whole
  // inside the group's transaction, durable only once EndGroup succeeds.
  bool Commit(const ChangeSet& changes) override;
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
  bool ApplyChanges(const ChangeSet& changes);
  bool PutObject(const ObjectRecord& object);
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
  std::string m_lastError;
  bool m_grouping = false;
  bool m_groupOpen = false;  // the group's transaction has begun
  bool m_groupLost = false;  // SQLite ended the group's transaction on an error
};

}  // namespace jobd
