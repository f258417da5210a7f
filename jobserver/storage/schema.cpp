// Schema versions of the job server database.
#include "storage/schema.h"

#include <array>

namespace jobd {
namespace {

constexpr std::array kMigrations{
    Migration{1,
              "CREATE TABLE objects(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, container INTEGER NOT NULL,"
              " owner INTEGER NOT NULL, subtype INTEGER NOT NULL, flags INTEGER NOT NULL, seq INTEGER NOT NULL,"
              " name TEXT NOT NULL);"
              "CREATE INDEX objects_by_container ON objects(container);"
              "CREATE TABLE items(object INTEGER NOT NULL, item INTEGER NOT NULL, instance INTEGER NOT NULL,"
              " type INTEGER NOT NULL, value BLOB NOT NULL, PRIMARY KEY(object, item, instance)) WITHOUT ROWID;"
              "CREATE TABLE strings(number INTEGER PRIMARY KEY, text TEXT NOT NULL);"
              "CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"},
    // Secrets of the users who may log in over TCP, kept only as derived keys.
    Migration{2,
              "CREATE TABLE credentials(user TEXT PRIMARY KEY, salt BLOB NOT NULL, iterations INTEGER NOT NULL,"
              " stored_key BLOB NOT NULL, server_key BLOB NOT NULL) WITHOUT ROWID;"},
    // The user each resource string is charged to, for the per-user quota.
    Migration{3, "ALTER TABLE strings ADD COLUMN user INTEGER NOT NULL DEFAULT 0;"},
    // The user each item value is charged to, for the per-user quota on item
    // values: the values are read from here when asked for, not kept in memory.
    Migration{4, "ALTER TABLE items ADD COLUMN user INTEGER NOT NULL DEFAULT 0;"},
    // The bits of 32-bit items that sessions set and own: whatever rows a
    // start finds belong to sessions that have ended, and their bits are cleared.
    Migration{5,
              "CREATE TABLE bit_claims(object INTEGER NOT NULL, item INTEGER NOT NULL, instance INTEGER NOT NULL,"
              " bits INTEGER NOT NULL, PRIMARY KEY(object, item, instance)) WITHOUT ROWID;"},
};

bool SetVersion(Database& db, int version) {
  Statement update(db, "UPDATE schema_version SET version = ?");
  return update.Bind(1, version).Run();
}

}  // namespace

std::span<const Migration> Migrations() { return kMigrations; }

int LatestSchemaVersion() { return kMigrations.back().version; }

int SchemaVersion(Database& db) {
  if (!db.Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)")) {
    return -1;
  }
  Statement read(db, "SELECT version FROM schema_version");
  if (read.Next()) {
    return static_cast<int>(read.Int(0));
  }
  if (read.Failed()) {
    return -1;
  }
  return db.Exec("INSERT INTO schema_version(version) VALUES(0)") ? 0 : -1;
}

bool Migrate(Database& db, int target, std::string& error) {
  if (!db.Exec("BEGIN IMMEDIATE")) {
    error = "cannot lock the database: " + db.Error();
    return false;
  }
  const int current = SchemaVersion(db);
  bool ok = current >= 0;
  if (!ok) {
    error = "cannot read the schema version: " + db.Error();
  } else if (current > LatestSchemaVersion()) {
    error = "the database was made by a newer kestravon-jobd (schema " + std::to_string(current) + ")";
    ok = false;
  }
  for (const Migration& migration : kMigrations) {
    if (!ok || migration.version <= current || migration.version > target) {
      continue;
    }
    ok = db.Exec(migration.sql) && SetVersion(db, migration.version);
    if (!ok) {
      error = "cannot bring the database to schema " + std::to_string(migration.version) + ": " + db.Error();
    }
  }
  if (ok && db.Exec("COMMIT")) {
    return true;
  }
  if (ok) {
    error = "cannot commit the schema: " + db.Error();
  }
  db.Exec("ROLLBACK");
  return false;
}

}  // namespace jobd
