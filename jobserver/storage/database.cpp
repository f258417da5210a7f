// SQLite connection and statements.
#include "storage/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace jobd {

// Wraps one SQLite connection and its prepared statements. One of the open calls must come first;
// statements are then prepared against the handle, bound, stepped with Next() or Run(), and reset
// for another round. Errors in preparing or binding are not reported on the spot: they surface
// when Next() returns false. A failed open may leave the handle set, so Error() can still read its
// message and the destructor closes it.
Database::~Database() {
  if (m_db != nullptr) {
    sqlite3_close_v2(m_db);
  }
}

bool Database::Open(const std::string& path, std::string& error) {
  if (path == ":memory:") {
    return OpenInMemory(error);
  }
  // Created here first so that the file and its journals are private to the user.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open the database file " + path;
    return false;
  }
  ::close(fd);
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = "cannot open the database " + path + ": " + Error();
    return false;
  }
  sqlite3_busy_timeout(m_db, 5000);
  sqlite3_extended_result_codes(m_db, 1);
  Statement journal(*this, "PRAGMA journal_mode=WAL");
  if (!journal.Next() || journal.Text(0) != "wal") {
    error = "cannot switch the database " + path + " to write-ahead logging: " + Error();
    return false;
  }
  journal.Reset();
  if (!Exec("PRAGMA synchronous=FULL")) {
    error = "cannot make the database " + path + " durable: " + Error();
    return false;
  }
  return true;
}

bool Database::OpenInMemory(std::string& error) {
  if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = "cannot open a database in memory: " + Error();
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  return true;
}

bool Database::OpenScratch(std::string& error) {
  if (m_db != nullptr) {
    // A scratch database that could not be set up is made anew.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  // An empty name is a private temporary file; its pages are cached up to
  // the cache size and spill to the file beyond it.
  if (sqlite3_open_v2("", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      !Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-1024")) {
    error = "cannot open a scratch database: " + Error();
    return false;
  }
  sqlite3_extended_result_codes(m_db, 1);
  return true;
}

// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK.
bool Database::InTransaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

bool Database::Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string Database::Error() const { return m_db != nullptr ? sqlite3_errmsg(m_db) : "no database"; }

// A statement that fails to compile stays null, and the first Next() turns that into a failure.
Statement::Statement(const Database& db, const char* sql) {
  if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
    m_statement = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(m_statement); }

Statement& Statement::Bind(int index, std::int64_t value) {
  m_failed |= sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK;
  return *this;
}

Statement& Statement::Bind(int index, std::span<const std::uint8_t> blob) {
  // An empty blob is bound as a zero-length value, not as NULL.
  static const std::uint8_t kEmpty = 0;
  const void* data = blob.empty() ? &kEmpty : blob.data();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away after the
  // call.
  m_failed |= sqlite3_bind_blob(m_statement, index, data, static_cast<int>(blob.size()), SQLITE_TRANSIENT) != SQLITE_OK;
  return *this;
}

Statement& Statement::BindText(int index, const std::string& text) {
  m_failed |=
      sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK;
  return *this;
}

// False means either the end or an error; m_failed tells them apart, and once set it stops further
// steps until Reset().
bool Statement::Next() {
  if (m_statement == nullptr || m_failed) {
    m_failed = true;
    return false;
  }
  const int result = sqlite3_step(m_statement);
  if (result == SQLITE_ROW) {
    return true;
  }
  m_failed |= result != SQLITE_DONE;
  return false;
}

bool Statement::Run() {
  while (Next()) {
  }
  // Taken before Reset(), which clears the flag.
  const bool ok = !m_failed;
  Reset();
  return ok;
}

void Statement::Reset() {
  if (m_statement != nullptr) {
    sqlite3_reset(m_statement);
    // sqlite3_reset() keeps bound values; clearing them makes a parameter left unbound next time
    // NULL, not the old value.
    sqlite3_clear_bindings(m_statement);
  }
  m_failed = false;
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(m_statement, column); }

std::vector<std::uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
  const int size = sqlite3_column_bytes(m_statement, column);
  // NULL and a zero-length blob both come back as an empty vector.
  return data == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(data, data + size);
}

std::string Statement::Text(int column) const {
  // sqlite3_column_text() may convert the value, so the size is taken after it. Building the
  // string from that size keeps embedded zero bytes.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
  const int size = sqlite3_column_bytes(m_statement, column);
  return data == nullptr ? std::string{} : std::string(data, static_cast<std::size_t>(size));
}

}  // namespace jobd
