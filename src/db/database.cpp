#include "db/database.hpp"

#include <system_error>

#include "db/migrations.hpp"

namespace quillory::db {

std::expected<Pool, AppError> open_database(const std::filesystem::path& file,
                                            DatabaseOptions options) {
  if (const auto folder = file.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(AppError::internal(ec.message()));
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
