// Opening the program's database: folder, pool and schema, once at start-up.
//
// open_database creates the folder of the file (and every missing folder
// above it), opens the pool with its first connection, and runs the embedded
// migrations on one connection of it before anyone else uses the pool. The
// program calls it once, with its data folder joined with kDatabaseFileName,
// and treats any failure as fatal. Blocking; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "db/pool.hpp"
#include "error.hpp"
#include "util/clock.hpp"

namespace quillory::db {

inline constexpr std::string_view kDatabaseFileName = "quillory.db";

struct DatabaseOptions {
  PoolSettings pool;                         // connection and pool limits
  std::shared_ptr<const util::Clock> clock;  // null: the system clock
};

// The pool, brought up to the five migrations. Errors are kind internal: the
// operating system's text when a folder cannot be made (nothing is opened
// then), SQLite's text when the file cannot be opened or is not a database,
// or the migration run's refusal naming the version (the file is left as it
// was) or failure (earlier migrations stay applied).
std::expected<Pool, AppError> open_database(const std::filesystem::path& file,
                                            DatabaseOptions options = {});

}  // namespace quillory::db
