#include "db/database.hpp"

#include <system_error>

#include "db/migrations.hpp"

namespace quillory::db {
namespace {

// An existing file is checked before the pool opens it: opening switches it
// to WAL, which rewrites its header, and a file migration refuses must stay
// exactly as it was.
std::expected<void, AppError> check_existing(const std::filesystem::path& file,
                                             std::chrono::milliseconds busy_timeout) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  auto connection = Connection::open(file, busy_timeout, OpenMode::inspect);
  if (!connection) return std::unexpected(connection.error());
  return check_migrations(*connection, embedded_migrations());
}

}  // namespace

std::expected<Pool, AppError> open_database(const std::filesystem::path& file,
                                            DatabaseOptions options) {
  if (const auto folder = file.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(AppError::internal(ec.message()));
  }
  if (auto checked = check_existing(file, options.pool.busy_timeout); !checked) {
    return std::unexpected(checked.error());
  }
  auto pool = Pool::open(file, options.pool, std::move(options.clock));
  if (!pool) return std::unexpected(pool.error());
  auto connection = pool->acquire();
  if (!connection) return std::unexpected(connection.error());
  if (auto migrated = run_migrations(**connection, embedded_migrations(), pool->clock());
      !migrated) {
    return std::unexpected(migrated.error());
  }
  return pool;
}

}  // namespace quillory::db
