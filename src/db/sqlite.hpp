// A thin RAII layer over the SQLite C API: one connection, its prepared
// statements, named column reads and BEGIN IMMEDIATE transactions.
//
// Every failure is an AppError of kind internal whose message is SQLite's own
// text ("UNIQUE constraint failed: frames.job_id, frames.id", "database is
// locked") or, for column reads, a sentence naming the column. Statements
// take numbered parameters only (?1, ?2, ...). A connection and its
// statements belong to one thread at a time; the pool hands them out.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillory::db {

// Bytes bound as a BLOB (the migration checksums).
struct Blob {
  std::span<const unsigned char> bytes;
};

// The current row of a statement, read by column name. A read that fails
// (no such column, a null where a value is required, another storage class)
// returns an empty value and remembers the first failure, so a decoder reads
// every field and then asks failure() once:
//   Record r{.id = row.text("id"), .note = row.optional_text("note")};
//   if (auto e = row.failure()) return std::unexpected(*e);
// INTEGER values are accepted where a REAL is read; nothing else converts.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  std::string text(std::string_view column);
  std::optional<std::string> optional_text(std::string_view column);
  std::int64_t integer(std::string_view column);
  std::optional<std::int64_t> optional_integer(std::string_view column);
  double real(std::string_view column);
  std::optional<double> optional_real(std::string_view column);
  std::vector<unsigned char> blob(std::string_view column);

  const std::optional<AppError>& failure() const { return failure_; }

 private:
  std::optional<std::string> optional_text_impl(std::string_view column, bool nullable);
  std::optional<std::int64_t> optional_integer_impl(std::string_view column, bool nullable);
  std::optional<double> optional_real_impl(std::string_view column, bool nullable);
  // The column's index, or -1 after recording the failure.
  int index_of(std::string_view column);
  // Checks the storage class; false (failure recorded) when it differs.
  bool expect_type(int index, std::string_view column, int type, bool nullable);
  void fail(std::string message);

  sqlite3_stmt* stmt_;
  std::optional<AppError> failure_;
};

// Reads of rows whose NULL stands for the empty value ("" and 0); any
// other storage class still fails naming the column.
inline std::string text_or_empty(Row& row, std::string_view column) {
  return row.optional_text(column).value_or(std::string());
}
inline std::int64_t integer_or_zero(Row& row, std::string_view column) {
  return row.optional_integer(column).value_or(0);
}

// One prepared statement. Bind ?N values, then step() through rows or run()
// it to the end; reset() makes it ready for new bindings. A binding that
// fails is reported by the next step() or run().
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement() = default;

  template <std::integral T>
  requires(!std::same_as<T, bool>) void bind(int index, T value) {
    bind_int64(index, static_cast<std::int64_t>(value));
  }
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, Blob value);
  void bind(int index, std::nullopt_t);
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) {
      bind(index, *value);
    } else {
      bind(index, std::nullopt);
    }
  }
  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  void bind_all(const A&... args) {
    int index = 0;
    (bind(++index, args), ...);
  }

  // True when a row is ready (read it with row()), false when the statement
  // has finished.
  std::expected<bool, AppError> step();
  // Steps to the end, ignoring rows; returns the rows changed by the statement.
  std::expected<std::int64_t, AppError> run();
  // Clears the bindings and rewinds, keeping the compiled statement.
  void reset();

  Row row() const { return Row(stmt_.get()); }

 private:
  friend class Connection;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void bind_int64(int index, std::int64_t value);
  void check_bind(int rc);

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  std::optional<AppError> bind_failure_;
};

// How a connection treats the file: `pooled` creates a missing file and
// applies the settings every pooled connection has (WAL journal, foreign
// keys on); `inspect` opens an existing file as it is, changing no setting,
// so reading through it leaves the file's bytes alone.
enum class OpenMode { pooled, inspect };

// One open database connection, closed when the object goes away.
class Connection {
 public:
  // Opens `file` as `mode` says, with `busy_timeout` for locks held by other
  // connections. A file that is not a database fails here when pooled, at
  // the first statement when inspected.
  static std::expected<Connection, AppError> open(const std::filesystem::path& file,
                                                  std::chrono::milliseconds busy_timeout,
                                                  OpenMode mode = OpenMode::pooled);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  // Compiles one statement. Its text must hold exactly one statement.
  std::expected<Statement, AppError> prepare(std::string_view sql);
  // Runs one or more statements without parameters (scripts, pragmas).
  std::expected<void, AppError> execute_script(std::string_view sql);
  // True while a transaction is open on this connection.
  bool in_transaction() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, Closer> db_;
};

// A write transaction begun with BEGIN IMMEDIATE, so it holds the write lock
// from the start (waiting up to the busy timeout for it) and a later write
// never fails for a lock. Rolled back when dropped uncommitted.
class Transaction {
 public:
  static std::expected<Transaction, AppError> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // On failure the transaction is rolled back when the object goes away.
  std::expected<void, AppError> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;  // null once committed or moved from
};

// ---- one-call helpers over a connection ----

// A row decoder: std::expected<T, AppError> decode(Row&).
template <class F>
using Decoded = typename std::invoke_result_t<F, Row&>::value_type;

// Runs a statement that returns no rows of interest; the rows it changed.
template <class... A>
std::expected<std::int64_t, AppError> execute(Connection& connection, std::string_view sql,
                                              const A&... args) {
  auto stmt = connection.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_all(args...);
  return stmt->run();
}

// The first row decoded, or none when the statement returns no row.
template <class Decode, class... A>
std::expected<std::optional<Decoded<Decode>>, AppError> fetch_optional(Connection& connection,
                                                                       std::string_view sql,
                                                                       Decode&& decode,
                                                                       const A&... args) {
  auto stmt = connection.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_all(args...);
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::optional<Decoded<Decode>>();
  Row row = stmt->row();
  auto value = decode(row);
  if (!value) return std::unexpected(value.error());
  // Finish the statement so a RETURNING write completes before we answer.
  if (auto rest = stmt->run(); !rest) return std::unexpected(rest.error());
  return std::optional<Decoded<Decode>>(std::move(*value));
}

// Every row decoded, in the order the statement returns them; the first row
// that fails to decode fails the whole list.
template <class Decode, class... A>
std::expected<std::vector<Decoded<Decode>>, AppError> fetch_all(Connection& connection,
                                                                std::string_view sql,
                                                                Decode&& decode, const A&... args) {
  auto stmt = connection.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_all(args...);
  std::vector<Decoded<Decode>> out;
  while (true) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return out;
    Row row = stmt->row();
    auto value = decode(row);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
}

}  // namespace quillory::db
