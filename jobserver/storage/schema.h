// The database schema as a list of numbered migrations, and the runner that
// brings a database file up to date inside one transaction.
#pragma once

#include <span>
#include <string>

#include "storage/database.h"

namespace jobd {

struct Migration {
  int version;
  const char* sql;
};

// Every migration in order; the last one's version is the current schema.
std::span<const Migration> Migrations();
int LatestSchemaVersion();

// The version recorded in the database's schema_version table (0 for a new file), -1 when it cannot be read.
int SchemaVersion(Database& db);

// Applies the migrations after the database's version up to `target`.
// False with `error` set when a migration fails (nothing of it is kept) or
// when the database is newer than this program.
bool Migrate(Database& db, int target, std::string& error);

}  // namespace jobd
