// Schema migrations: the five embedded scripts with their checksums, and the
// run that brings a database file up to date.
//
// Each applied migration is one row of the bookkeeping table
// "schema_migrations" (version, description, installed_on, success,
// checksum = SHA-384 of the script's exact bytes, execution_time in ns, -1
// until measured). A run refuses, before it changes anything, a database
// that records a failed migration, a version it does not know, or an
// applied script whose checksum differs; every refusal names the version.
// It then applies each missing migration in version order, each in a
// transaction of its own with its bookkeeping row; one that fails is rolled
// back, and those committed before it stay. Any thread; one connection.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "db/sqlite.hpp"
#include "error.hpp"
#include "util/clock.hpp"

namespace quillory::db {

inline constexpr std::string_view kMigrationTable = "schema_migrations";

using Sha384 = std::array<unsigned char, 48>;

struct Migration {
  std::int64_t version = 0;
  std::string_view description;
  std::string_view script;  // one or more statements; its bytes are checksummed
  Sha384 checksum{};
};

Sha384 sha384(std::string_view bytes);

// A migration with the checksum of its script; the texts must outlive it.
Migration make_migration(std::int64_t version, std::string_view description,
                         std::string_view script);

// The five migrations compiled into the program, versions 1 to 5 in order.
std::span<const Migration> embedded_migrations();

// The refusals of run_migrations (a failed, unknown or changed migration),
// found by reading only: nothing is created or written, so it may run on an
// inspecting connection before anything changes the file. A database
// without the bookkeeping table passes.
std::expected<void, AppError> check_migrations(Connection& connection,
                                               std::span<const Migration> migrations);

// Brings the database on `connection` up to `migrations` (in ascending
// version order). Errors are kind internal: "migration 3 was changed after
// it was applied (checksums differ)", "migration 6 is recorded in the
// database but unknown to this program", "migration 4 is recorded as
// failed; the database was left partly migrated", "migration 3 (frames per
// job key) failed: <SQLite's text>". `clock` measures execution times.
std::expected<void, AppError> run_migrations(Connection& connection,
                                             std::span<const Migration> migrations,
                                             const util::Clock& clock);

}  // namespace quillory::db
