// Publishing targets (the table `export_targets`): WordPress sites and
// custom websites. The rows hold no secrets; those live in the credential
// store. `config_json` is the publishing code's text, stored unchanged.
//
// Each operation is one statement; errors of SQLite are kind internal with
// its text and change nothing. Deleting a target leaves the scheduled posts
// that name it in place. Blocking; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::db {

struct ExportTarget {
  std::string id;                          // random UUID v4
  std::string kind;                        // "wordpress" or "website"
  std::string name;                        // shown to the user; the list is ordered by it
  std::string base_url;                    // the site's address
  std::string username;                    // the account used on the site
  std::optional<std::string> config_json;  // a website's settings; none for WordPress

  bool operator==(const ExportTarget&) const = default;
};

// The target with that id, or none.
std::expected<std::optional<ExportTarget>, AppError> fetch_export_target(const Pool& pool,
                                                                         std::string_view id);

// Every target by name, byte order (capitals first); equal names in no set order.
std::expected<std::vector<ExportTarget>, AppError> fetch_export_targets(const Pool& pool);

// Inserts a new id, or replaces all five other columns of an existing one
// (a none config_json clears the stored one).
std::expected<void, AppError> save_export_target(const Pool& pool, const ExportTarget& target);

// No error when no row has the id.
std::expected<void, AppError> delete_export_target(const Pool& pool, std::string_view id);

// One row read by name: a NULL text reads as "", a NULL config_json as
// none; a value of another storage class or a missing column is internal
// naming the column.
std::expected<ExportTarget, AppError> export_target_from_row(Row& row);

}  // namespace quillory::db

namespace quillory::util::json {

// config_json is always written, null for a WordPress site.
template <>
struct Record<db::ExportTarget> {
  static constexpr std::string_view doc =
      " A place articles can be published to. The password lives in the OS credential store, never "
      "here.";
  static constexpr auto where = std::source_location::current();
  using T = db::ExportTarget;
  static constexpr std::string_view name = "ExportTarget";
  static constexpr auto fields =
      std::tuple{field("id", &T::id),
                 field("kind", &T::kind),
                 field("name", &T::name),
                 field("base_url", &T::base_url),
                 field("username", &T::username),
                 field("config_json", &T::config_json, kMayBeAbsent,
                       " Settings of a custom website target (JSON); `None` for WordPress.")};
};

}  // namespace quillory::util::json
