/*
 * Brings a SQLite schema up to a given list of scripts and checks what the database has recorded
 * against that list. Both entry points share check_recorded: check_migrations calls it only once
 * the bookkeeping table is known to exist, run_migrations after creating that table. The run then
 * applies the list entries that the returned rows lack. Progress is kept in the table itself, so a
 * later run carries on from the rows it finds.
 */
#include "db/migrations.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "db/migration_scripts.hpp"

namespace quillory::db {
namespace {

// IF NOT EXISTS lets each run execute this and leaves an existing table as it is. The primary key
// on version refuses a second row for the same migration.
constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ")";

// The checksum is a vector rather than a Sha384 because a stored blob can have any length.
struct Applied {
  std::int64_t version = 0;
  std::vector<unsigned char> checksum;
};

std::expected<void, AppError> refuse(std::string message) {
  return std::unexpected(AppError::internal(std::move(message)));
}

// Checks what the database records against the list; writes nothing.
std::expected<std::vector<Applied>, AppError> check_recorded(
    Connection& connection, std::span<const Migration> migrations) {
  // Asked first, so a failed row is reported ahead of an unknown version or a differing checksum.
  // The outer level of the result is a query error, the inner one is empty when no row matches.
  auto failed = fetch_optional(
      connection,
      "SELECT version FROM schema_migrations WHERE success = 0 ORDER BY version LIMIT 1",
      [](Row& row) -> std::expected<std::int64_t, AppError> { return row.integer("version"); });
  if (!failed) return std::unexpected(failed.error());
  if (*failed) {
    return std::unexpected(AppError::internal(fmt::format(
        "migration {} is recorded as failed; the database was left partly migrated", **failed)));
  }
  auto applied =
      fetch_all(connection, "SELECT version, checksum FROM schema_migrations ORDER BY version",
                [](Row& row) -> std::expected<Applied, AppError> {
                  // Both columns are read before failure() is consulted, so one check covers the
                  // two reads.
                  Applied a{.version = row.integer("version"), .checksum = row.blob("checksum")};
                  if (row.failure()) return std::unexpected(*row.failure());
                  return a;
                });
  if (!applied) return std::unexpected(applied.error());
  for (const Applied& a : *applied) {
    // The lookup goes from recorded rows to the list, not the reverse: with versions 1 to 5
    // listed, rows 1 to 3 pass and leave 4 and 5 pending, while a row 6 is refused.
    auto known = std::find_if(migrations.begin(), migrations.end(),
                              [&](const Migration& m) { return m.version == a.version; });
    if (known == migrations.end()) {
      return std::unexpected(AppError::internal(fmt::format(
          "migration {} is recorded in the database but unknown to this program", a.version)));
    }
    // Blobs of different length also compare unequal.
    if (!std::ranges::equal(known->checksum, a.checksum)) {
      return std::unexpected(AppError::internal(fmt::format(
          "migration {} was changed after it was applied (checksums differ)", a.version)));
    }
  }
  return std::move(*applied);
}

std::expected<void, AppError> apply(Connection& connection, const Migration& m,
                                    const util::Clock& clock) {
  const auto started = clock.steady_now();
  auto fail = [&](const AppError& e) {
    return refuse(
        fmt::format("migration {} ({}) failed: {}", m.version, m.description, e.message()));
  };
  // The script and its bookkeeping row commit together, so neither is stored without the other.
  auto tx = Transaction::begin(connection);
  if (!tx) return fail(tx.error());
  if (auto ran = connection.execute_script(m.script); !ran) return fail(ran.error());
  auto recorded = execute(connection,
                          "INSERT INTO schema_migrations (version, description, success, checksum, "
                          "execution_time) VALUES (?1, ?2, TRUE, ?3, -1)",
                          m.version, m.description, Blob{m.checksum});
  if (!recorded) return fail(recorded.error());
  if (auto done = tx->commit(); !done) return fail(done.error());

  // Taken after the commit so that its cost is included, which is why the row starts at -1 and is
  // updated outside the transaction. The checks never read execution_time, so a row left at -1
  // still counts as applied.
  const auto took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(clock.steady_now() - started);
  auto timed =
      execute(connection, "UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2",
              static_cast<std::int64_t>(took.count()), m.version);
  if (!timed) return fail(timed.error());
  return {};
}

}  // namespace

// SHA-384 yields 48 bytes, exactly the size of the array. Line endings count: the same script with
// LF instead of CR LF gives another digest.
Sha384 sha384(std::string_view bytes) {
  Sha384 out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha384(), nullptr);
  return out;
}

Migration make_migration(std::int64_t version, std::string_view description,
                         std::string_view script) {
  return Migration{
      .version = version, .description = description, .script = script, .checksum = sha384(script)};
}

std::span<const Migration> embedded_migrations() {
  // Built once from constant data; immutable afterwards.
  static const std::vector<Migration> list = [] {
    std::vector<Migration> out;
    for (const MigrationScript& s : migration_scripts())
      out.push_back(make_migration(s.version, s.description, s.script));
    return out;
  }();
  return list;
}

std::expected<void, AppError> check_migrations(Connection& connection,
                                               std::span<const Migration> migrations) {
  // check_recorded selects from the table and would fail if it were absent, so the schema
  // catalogue is asked first.
  auto table = fetch_optional(
      connection, "SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = ?1",
      [](Row& row) -> std::expected<std::int64_t, AppError> { return row.integer("found"); },
      kMigrationTable);
  if (!table) return std::unexpected(table.error());
  if (!*table) return {};
  auto recorded = check_recorded(connection, migrations);
  if (!recorded) return std::unexpected(recorded.error());
  return {};
}

std::expected<void, AppError> run_migrations(Connection& connection,
                                             std::span<const Migration> migrations,
                                             const util::Clock& clock) {
  if (auto made = connection.execute_script(kCreateTable); !made) return made;
  auto applied = check_recorded(connection, migrations);
  if (!applied) return std::unexpected(applied.error());
  for (const Migration& m : migrations) {
    // Compared with the rows read before the loop: with 1 and 2 recorded out of five, 3, 4 and 5
    // run in list order. The first failure ends the loop, so no later script runs on a schema that
    // lacks an earlier one.
    const bool done =
        std::ranges::any_of(*applied, [&](const Applied& a) { return a.version == m.version; });
    if (done) continue;
    if (auto ok = apply(connection, m, clock); !ok) return ok;
  }
  return {};
}

}  // namespace quillory::db
