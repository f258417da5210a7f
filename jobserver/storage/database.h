// A thin owner of one SQLite connection and its prepared statements: the
// only place besides the schema and the store that speaks SQLite.
// One thread at a time; the store's owner decides which.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace jobd {

class Database {
 public:
  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Opens or creates the file (mode 0600 when created) in WAL mode with
  // synchronous=FULL, so that a committed transaction survives a crash.
  // ":memory:" opens a private database in memory (for tests and fuzzing).
  // False with `error` set when any of it fails.
  bool Open(const std::string& path, std::string& error);
  // Opens a private scratch database in a file SQLite removes at once (in
  // the temporary folder), never synced: for what must not live in memory
  // but need not survive the process. Opened again, it starts empty.
  bool OpenScratch(std::string& error);
  // Runs one or more statements without results. False on failure (see Error).
  bool Exec(const char* sql);
  std::string Error() const;
  // Whether a transaction is open (SQLite may end one itself on an I/O error).
  bool InTransaction() const;
  sqlite3* Handle() const { return m_db; }

 private:
  bool OpenInMemory(std::string& error);

  sqlite3* m_db = nullptr;
};

// One prepared statement, reset after each run.
class Statement {
 public:
  Statement(const Database& db, const char* sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool Ok() const { return m_statement != nullptr; }
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::span<const std::uint8_t> blob);
  Statement& BindText(int index, const std::string& text);
  // True while a row is there; false at the end or on an error (see Failed).
  bool Next();
  // Runs a statement without results to its end and resets it.
  bool Run();
  bool Failed() const { return m_failed; }
  void Reset();

  std::int64_t Int(int column) const;
  std::vector<std::uint8_t> Blob(int column) const;
  std::string Text(int column) const;

 private:
  sqlite3_stmt* m_statement = nullptr;
  bool m_failed = false;
};

}  // namespace jobd
