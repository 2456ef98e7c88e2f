/*
 * Reads and writes the publishing targets, one statement on one pooled connection per operation.
 * Both queries list the columns that export_target_from_row looks up by name, so a new field has
 * to be added to the reader, both queries and the upsert together.
 */
#include "db/export.hpp"

namespace quillory::db {

std::expected<ExportTarget, AppError> export_target_from_row(Row& row) {
  ExportTarget t{.id = text_or_empty(row, "id"),
                 .kind = text_or_empty(row, "kind"),
                 .name = text_or_empty(row, "name"),
                 .base_url = text_or_empty(row, "base_url"),
                 .username = text_or_empty(row, "username"),
                 .config_json = row.optional_text("config_json")};
  // One check after all the reads is enough, because the row keeps a failure that any of them met.
  if (row.failure()) return std::unexpected(*row.failure());
  return t;
}

std::expected<std::optional<ExportTarget>, AppError> fetch_export_target(const Pool& pool,
                                                                         std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // A missing id is a success holding an empty optional, so callers have two layers to test.
  return fetch_optional(
      **connection,
      "SELECT id, kind, name, base_url, username, config_json FROM export_targets WHERE id = ?1",
      export_target_from_row, id);
}

std::expected<std::vector<ExportTarget>, AppError> fetch_export_targets(const Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return fetch_all(
      **connection,
      "SELECT id, kind, name, base_url, username, config_json FROM export_targets ORDER BY name",
      export_target_from_row);
}

std::expected<void, AppError> save_export_target(const Pool& pool, const ExportTarget& target) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // The update branch reuses the insert's placeholders, so each value is bound once and both
  // branches store the same data. The id stays as it is, being the conflict key.
  auto saved = execute(**connection,
                       "INSERT INTO export_targets (id, kind, name, base_url, username, "
                       "config_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET "
                       "kind = ?2, name = ?3, base_url = ?4, username = ?5, config_json = ?6",
                       target.id, target.kind, target.name, target.base_url, target.username,
                       target.config_json);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::expected<void, AppError> delete_export_target(const Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto deleted = execute(**connection, "DELETE FROM export_targets WHERE id = ?1", id);
  // The number of deleted rows is dropped, which makes a repeated delete succeed.
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

}  // namespace quillory::db
