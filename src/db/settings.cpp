/*
 * Stores and fetches setting texts by key, and turns a few of them into typed answers. The pool
 * forms lease a connection and pass it to the connection forms, which a caller can also run inside
 * its own transaction. Fetching is kept apart from interpreting: functions that take a SettingRead
 * apply the rules to a read already made, and their read_ partners supply it from the pool. The
 * interpreting functions do not pass errors on but answer with a default or none.
 */
#include "db/settings.hpp"

#include <nlohmann/json.hpp>

#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace quillory::db {

SettingRead read_setting(const Pool& pool, std::string_view key) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return read_setting(**connection, key);
}

// An error, a missing key and a stored text stay three separate results, so callers can treat a
// failed read differently from a setting never written.
SettingRead read_setting(Connection& connection, std::string_view key) {
  return fetch_optional(
      connection, "SELECT value_json FROM settings WHERE key = ?1",
      [](Row& row) -> std::expected<std::string, AppError> {
        std::string value = row.text("value_json");
        if (row.failure()) return std::unexpected(*row.failure());
        return value;
      },
      key);
}

std::expected<void, AppError> write_setting(const Pool& pool, std::string_view key,
                                            std::string_view value_json) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return write_setting(**connection, key, value_json);
}

std::expected<void, AppError> write_setting(Connection& connection, std::string_view key,
                                            std::string_view value_json) {
  // One statement covers both the new and the existing key, so there is no gap between looking and
  // writing. `excluded` is the row the insert tried to add, which makes its value replace the old
  // one.
  auto written =
      execute(connection,
              "INSERT INTO settings (key, value_json) VALUES (?1, ?2)\n"
              "             ON CONFLICT(key) DO UPDATE SET value_json = excluded.value_json",
              key, value_json);
  if (!written) return std::unexpected(written.error());
  return {};
}

// The read and the backup use the same leased connection. To make them one unit with the save that
// follows, use the connection form inside a transaction.
std::expected<void, AppError> keep_unreadable(const Pool& pool, std::string_view key,
                                              const ReadableSetting& readable,
                                              std::string_view log_target) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return keep_unreadable(**connection, key, readable, log_target);
}

std::expected<void, AppError> keep_unreadable(Connection& connection, std::string_view key,
                                              const ReadableSetting& readable,
                                              std::string_view log_target) {
  auto stored = read_setting(connection, key);
  if (!stored) return std::unexpected(stored.error());
  // The missing key is tested first, so `readable` is called only with a stored text.
  if (!*stored || readable(**stored)) return {};
  // For "defaults" the copy goes to "defaults.unreadable". An earlier copy under that name is
  // replaced, so only the latest one is kept.
  std::string backup = std::string(key) + ".unreadable";
  // A failed copy is returned as an error so that the caller can stop before overwriting the
  // original, which this function leaves in place.
  if (auto kept = write_setting(connection, backup, **stored); !kept) return kept;
  util::get_logger(log_target)
      ->warn("the stored setting \"{}\" could not be read; it was kept as \"{}\"", key, backup);
  return {};
}

bool keep_source_video(const SettingRead& stored) {
  if (!stored) {
    util::get_logger("quillory_lib::db::settings")
        ->warn("could not read the setting keep_source_video, keeping the source files: {}",
               stored.error().message());
    return true;
  }
  // The text is compared, not parsed: "true" with spaces around it counts, while "TRUE" or a true
  // in double quotes does not.
  return stored->has_value() && util::unicode::trim(**stored) == "true";
}

bool read_keep_source_video(const Pool& pool) {
  return keep_source_video(read_setting(pool, kKeepSourceVideoKey));
}

std::string plain_text_setting(const SettingRead& stored, std::string_view fallback) {
  std::string_view text;
  if (stored && stored->has_value()) text = **stored;
  // The value may be stored as a JSON string, so its quotes are stripped without parsing; escapes
  // inside stay as they are. Trimming first brings the quotes to the ends.
  text = util::unicode::trim(text);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // Removing the quotes can uncover more white space: a quoted " medium " becomes medium. A text
  // of quotes and spaces alone ends up empty and gives the fallback.
  text = util::unicode::trim(text);
  return std::string(text.empty() ? fallback : text);
}

std::string read_image_model(const Pool& pool) {
  return plain_text_setting(read_setting(pool, kImageModelKey), kDefaultImageModel);
}

std::string read_image_quality(const Pool& pool) {
  return plain_text_setting(read_setting(pool, kImageQualityKey), kDefaultImageQuality);
}

namespace {

// The mode `value` names, read from `member` of an object when one is given.
std::optional<std::string> ai_mode_in(const SettingRead& stored, const char* member) {
  if (!stored || !stored->has_value()) return std::nullopt;
  auto value = util::parse_json_value(**stored);
  if (!value) return std::nullopt;
  const nlohmann::json* mode = &*value;
  if (member != nullptr) {
    // operator[] would add a null member for a missing key and throws on a value such as a number
    // or an array, so both conditions are tested first.
    if (!value->is_object() || !value->contains(member)) return std::nullopt;
    mode = &(*value)[member];
  }
  // get_ref throws when the type does not match, so anything but a string must be turned away
  // here.
  if (!mode->is_string()) return std::nullopt;
  const auto& text = mode->get_ref<const std::string&>();
  if (text != "local" && text != "hybrid" && text != "cloud") return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> chosen_ai_mode(const SettingRead& defaults, const SettingRead& setup,
                                          const SettingRead& setup_complete) {
  // A valid mode in the defaults wins even before the wizard has finished. Otherwise, with
  // setup_complete true, a wizard value of "local" gives local, and a missing one gives cloud.
  if (auto mode = ai_mode_in(defaults, "ai_mode")) return mode;
  if (!setup_complete || !setup_complete->has_value()) return std::nullopt;
  if (util::unicode::trim(**setup_complete) != "true") return std::nullopt;
  return ai_mode_in(setup, nullptr).value_or("cloud");
}

std::optional<std::string> read_chosen_ai_mode(const Pool& pool) {
  // These are three separate reads, not one snapshot, and all of them run even when the defaults
  // alone settle the answer.
  return chosen_ai_mode(read_setting(pool, kDefaultsKey), read_setting(pool, kSetupAiModeKey),
                        read_setting(pool, kSetupCompleteKey));
}

std::optional<models::ModelSize> model_tier(const SettingRead& tier) {
  if (!tier || !tier->has_value()) return std::nullopt;
  // The text must be valid JSON: "lite" with its quotes is accepted, the bare word is not.
  auto value = util::parse_json_value(**tier);
  if (!value || !value->is_string()) return std::nullopt;
  return models::model_size_named(value->get_ref<const std::string&>());
}

std::optional<models::ModelSize> read_model_tier(const Pool& pool) {
  return model_tier(read_setting(pool, kModelTierKey));
}

// Builds on model_tier, so a text that names no size gives none here too, not a limit of 0.
std::optional<std::uint64_t> model_tier_memory_gb(const SettingRead& tier) {
  auto size = model_tier(tier);
  if (!size) return std::nullopt;
  return models::size_memory_cap_gb(*size);
}

std::optional<std::uint64_t> read_model_tier_memory_gb(const Pool& pool) {
  return model_tier_memory_gb(read_setting(pool, kModelTierKey));
}

}  // namespace quillory::db
