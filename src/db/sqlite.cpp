/*
 * Wraps SQLite's C API so that failures travel as values. Connection::open yields a handle,
 * prepare compiles a statement against it, and a Row reads the result row that step() has reached.
 * Row and Statement both keep their first failure, so a run of reads or binds needs one check at
 * the end. Row borrows the statement's pointer and Statement the connection's, so a Row must not
 * outlive its Statement.
 */
#include "db/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <climits>

namespace quillory::db {
namespace {

AppError sqlite_error(sqlite3* db) { return AppError::internal(sqlite3_errmsg(db)); }

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// The journal mode pragma answers with the mode now in force; anything but
// WAL (a file SQLite cannot switch) is refused rather than run without it.
std::expected<void, AppError> use_wal(Connection& connection) {
  auto mode = connection.prepare("PRAGMA journal_mode = WAL");
  if (!mode) return std::unexpected(mode.error());
  auto has_row = mode->step();
  if (!has_row) return std::unexpected(has_row.error());
  Row row = mode->row();
  std::string got = *has_row ? row.text("journal_mode") : std::string();
  if (got == "wal") return {};
  return std::unexpected(
      AppError::internal(fmt::format("the database cannot use WAL journal mode ({})", got)));
}

}  // namespace

// ---- Row ----

void Row::fail(std::string message) {
  if (!failure_) failure_ = AppError::internal(std::move(message));
}

// The match is exact and case-sensitive, and when two result columns share a name, as in a join,
// the leftmost wins.
int Row::index_of(std::string_view column) {
  const int count = sqlite3_column_count(stmt_);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    if (name != nullptr && column == name) return i;
  }
  fail(fmt::format("no column named \"{}\" in the result", column));
  return -1;
}

// Must run before the value is fetched, since fetching may convert it and leave the reported type
// undefined. A NULL returns false either way; `nullable` only decides whether it is also recorded
// as a failure.
bool Row::expect_type(int index, std::string_view column, int type, bool nullable) {
  const int found = sqlite3_column_type(stmt_, index);
  if (found == type) return true;
  if (found == SQLITE_NULL) {
    if (!nullable) fail(fmt::format("column \"{}\" is NULL where a value is required", column));
    return false;
  }
  // A whole number such as 3 may be stored as INTEGER, and sqlite3_column_double then gives 3.0.
  // The reverse, a REAL read as INTEGER, is a failure.
  if (type == SQLITE_FLOAT && found == SQLITE_INTEGER) return true;
  fail(fmt::format("column \"{}\" holds {} where {} was expected", column, type_name(found),
                   type_name(type)));
  return false;
}

std::string Row::text(std::string_view column) {
  return optional_text_impl(column, false).value_or(std::string());
}

std::optional<std::string> Row::optional_text(std::string_view column) {
  return optional_text_impl(column, true);
}

std::optional<std::string> Row::optional_text_impl(std::string_view column, bool nullable) {
  const int i = index_of(column);
  if (i < 0 || !expect_type(i, column, SQLITE_TEXT, nullable)) return std::nullopt;
  // Text first, size second: sqlite3_column_text may convert the value to UTF-8, and the size then
  // counts the converted bytes. Passing the size keeps embedded zero bytes.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  const int size = sqlite3_column_bytes(stmt_, i);
  return std::string(bytes == nullptr ? "" : bytes, static_cast<size_t>(size));
}

std::int64_t Row::integer(std::string_view column) {
  return optional_integer_impl(column, false).value_or(0);
}

std::optional<std::int64_t> Row::optional_integer(std::string_view column) {
  return optional_integer_impl(column, true);
}

std::optional<std::int64_t> Row::optional_integer_impl(std::string_view column, bool nullable) {
  const int i = index_of(column);
  if (i < 0 || !expect_type(i, column, SQLITE_INTEGER, nullable)) return std::nullopt;
  return sqlite3_column_int64(stmt_, i);
}

double Row::real(std::string_view column) { return optional_real_impl(column, false).value_or(0); }

std::optional<double> Row::optional_real(std::string_view column) {
  return optional_real_impl(column, true);
}

std::optional<double> Row::optional_real_impl(std::string_view column, bool nullable) {
  const int i = index_of(column);
  if (i < 0 || !expect_type(i, column, SQLITE_FLOAT, nullable)) return std::nullopt;
  return sqlite3_column_double(stmt_, i);
}

std::vector<unsigned char> Row::blob(std::string_view column) {
  const int i = index_of(column);
  if (i < 0 || !expect_type(i, column, SQLITE_BLOB, false)) return {};
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, i));
  const int size = sqlite3_column_bytes(stmt_, i);
  // SQLite returns a null pointer for a zero-length blob, so this is a valid empty value and
  // records no failure.
  if (bytes == nullptr) return {};
  return std::vector<unsigned char>(bytes, bytes + size);
}

// ---- Statement ----

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

// The message is captured at once, because a later call on the connection would replace it before
// step() can report it.
void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK && !bind_failure_) bind_failure_ = sqlite_error(db_);
}

void Statement::bind_int64(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_.get(), index, value));
}

void Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_.get(), index, value));
}

void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's text may go.
  check_bind(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8));
}

void Statement::bind(int index, Blob value) {
  check_bind(sqlite3_bind_blob64(stmt_.get(), index, value.bytes.data(), value.bytes.size(),
                                 SQLITE_TRANSIENT));
}

void Statement::bind(int index, std::nullopt_t) {
  check_bind(sqlite3_bind_null(stmt_.get(), index));
}

std::expected<bool, AppError> Statement::step() {
  if (bind_failure_) return std::unexpected(*bind_failure_);
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_));
}

std::expected<std::int64_t, AppError> Statement::run() {
  while (true) {
    auto has_row = step();
    if (!has_row) return std::unexpected(has_row.error());
    // sqlite3_changes64 reports the most recently completed INSERT, UPDATE or DELETE on the
    // connection, so the count has meaning only when this statement is one of those.
    if (!*has_row) return sqlite3_changes64(db_);
  }
}

// Has to come before new binds, because SQLite refuses to bind a statement that is still mid-run.
// sqlite3_reset keeps the old bindings, hence the separate clear; a parameter not bound again is
// then NULL.
void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
  bind_failure_.reset();
}

// ---- Connection ----

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::expected<Connection, AppError> Connection::open(const std::filesystem::path& file,
                                                     std::chrono::milliseconds busy_timeout,
                                                     OpenMode mode) {
  sqlite3* raw = nullptr;
  // NOMUTEX: the pool gives a connection to one thread at a time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX |
                    (mode == OpenMode::pooled ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  // Takes ownership before rc is checked, because SQLite usually hands back a handle even when
  // opening fails, and it must still be closed. Without a handle, the message comes from the code
  // alone.
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) return std::unexpected(AppError::internal(sqlite3_errstr(rc)));
    return std::unexpected(sqlite_error(raw));
  }
  sqlite3_extended_result_codes(raw, 1);
  // SQLite takes an int, so longer waits are capped: 3,000,000,000 ms becomes 2,147,483,647.
  const auto ms = std::min<std::chrono::milliseconds::rep>(busy_timeout.count(), INT_MAX);
  sqlite3_busy_timeout(raw, static_cast<int>(ms));
  if (mode == OpenMode::inspect) return connection;

  if (auto wal = use_wal(connection); !wal) return std::unexpected(wal.error());
  // Foreign key enforcement belongs to the connection, not the file, and cannot change inside a
  // transaction, so it is set here at opening.
  if (auto fk = connection.execute_script("PRAGMA foreign_keys = ON"); !fk) {
    return std::unexpected(fk.error());
  }
  return connection;
}

std::expected<Statement, AppError> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(sqlite_error(db_.get()));
  }
  Statement stmt(db_.get(), raw);
  if (raw == nullptr) return std::unexpected(AppError::internal("empty statement"));
  // Anything after the first statement would be silently ignored.
  const std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
  // Blanks and semicolons may follow: "SELECT 1; " passes, "SELECT 1; SELECT 2" fails. A comment
  // after the semicolon counts as leftover text too.
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    return std::unexpected(AppError::internal("more than one statement in one prepare"));
  }
  return stmt;
}

std::expected<void, AppError> Connection::execute_script(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string text(sql);
  char* message = nullptr;
  // Stops at the first statement that fails; earlier ones keep their effect unless a surrounding
  // transaction is rolled back. SQLite allocates the message, so it is copied before being freed.
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message != nullptr ? message : sqlite3_errmsg(db_.get());
  sqlite3_free(message);
  return std::unexpected(AppError::internal(std::move(error)));
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

// ---- Transaction ----

std::expected<Transaction, AppError> Transaction::begin(Connection& connection) {
  // If a transaction is already open, BEGIN fails and no Transaction is built, so no destructor
  // rolls back the outer one. The connection is held by address and must stay in place while the
  // transaction lives.
  if (auto begun = connection.execute_script("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(begun.error());
  }
  return Transaction(connection);
}

Transaction::~Transaction() {
  // SQLite may roll back by itself after some errors, such as a full disk; this check then skips a
  // ROLLBACK that would fail.
  if (connection_ != nullptr && connection_->in_transaction()) {
    // A failed rollback leaves the transaction open; the pool notices and
    // closes the connection instead of reusing it.
    (void)connection_->execute_script("ROLLBACK");
  }
}

std::expected<void, AppError> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(AppError::internal("transaction is closed"));
  // connection_ stays set when COMMIT fails, so the destructor can still roll back. Clearing it
  // after success makes a second commit() an error.
  if (auto done = connection_->execute_script("COMMIT"); !done)
    return std::unexpected(done.error());
  connection_ = nullptr;
  return {};
}

}  // namespace quillory::db
