// The settings store: JSON values kept by name in the `settings` table.
//
// The store neither parses nor validates: each setting's owner writes its
// value as JSON text and parses what it reads, applying its own default
// for a missing key. Every read goes to the database (no copy is kept), so
// a value written by one service is seen by the next read of any other.
// Each operation is one statement; two writers of one key leave the value
// of the one that ran last. A load-change-save cycle that must not lose a
// concurrent one runs the connection forms inside one db::Transaction.
// Blocking; any thread.
//
// Also here: the reading rules of the few plain settings that the job
// worker and the illustrate stage read directly.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "error.hpp"
#include "models/sizes.hpp"

namespace quillory::db {

// What a read gives: the stored text, none for a missing key, or the error.
using SettingRead = std::expected<std::optional<std::string>, AppError>;

// The stored `value_json` of `key`, or none when no row has that key.
// internal with SQLite's text on failure.
SettingRead read_setting(const Pool& pool, std::string_view key);
SettingRead read_setting(Connection& connection, std::string_view key);

// Inserts the row, or replaces the value of the existing row (any text,
// the empty one included). internal with SQLite's text on failure; the
// stored value is then unchanged.
std::expected<void, AppError> write_setting(const Pool& pool, std::string_view key,
                                            std::string_view value_json);
std::expected<void, AppError> write_setting(Connection& connection, std::string_view key,
                                            std::string_view value_json);

// Called before a save replaces the value of `key`, so a stored value that
// its owner cannot read is never lost silently: when the stored text is
// one `readable` refuses, copies it to "<key>.unreadable" and logs a
// warning under `log_target`. A missing or readable value is left alone.
// internal with SQLite's text on failure.
using ReadableSetting = std::function<bool(const std::string& stored)>;
std::expected<void, AppError> keep_unreadable(const Pool& pool, std::string_view key,
                                              const ReadableSetting& readable,
                                              std::string_view log_target);
std::expected<void, AppError> keep_unreadable(Connection& connection, std::string_view key,
                                              const ReadableSetting& readable,
                                              std::string_view log_target);

inline constexpr std::string_view kKeepSourceVideoKey = "keep_source_video";
inline constexpr std::string_view kImageModelKey = "image_model";
inline constexpr std::string_view kImageQualityKey = "image_quality";
inline constexpr std::string_view kDefaultImageModel = "gpt-image-1-mini";
inline constexpr std::string_view kDefaultImageQuality = "medium";

// Whether a finished job keeps "video.mp4" and "audio.wav": yes when the
// stored text, white space trimmed, is exactly "true"; no for any other
// text or a missing key. A read that failed keeps the files (deleting them
// on a passing database fault could not be undone) and logs a warning.
bool keep_source_video(const SettingRead& stored);
bool read_keep_source_video(const Pool& pool);

// The illustrate stage's text settings: the stored text (empty when missing
// or unreadable), trimmed, every double quote at both ends removed, trimmed
// again; `fallback` when that leaves nothing.
std::string plain_text_setting(const SettingRead& stored, std::string_view fallback);
std::string read_image_model(const Pool& pool);    // fallback kDefaultImageModel
std::string read_image_quality(const Pool& pool);  // fallback kDefaultImageQuality

inline constexpr std::string_view kDefaultsKey = "defaults";
inline constexpr std::string_view kSetupAiModeKey = "ai_mode";
inline constexpr std::string_view kSetupCompleteKey = "setup_complete";
inline constexpr std::string_view kModelTierKey = "model_tier";

// The AI mode the user chose: `ai_mode` of the object in "defaults" (new
// jobs start in it); else, once "setup_complete" holds true (the wizard
// finished), the wizard's "ai_mode" (a JSON string), or "cloud", the
// defaults' own fall-back, when it holds none. A mode counts only when it
// is "local", "hybrid" or "cloud". None while nothing is chosen yet (the
// wizard has not finished and no defaults were saved) or a read fails.
std::optional<std::string> chosen_ai_mode(const SettingRead& defaults, const SettingRead& setup,
                                          const SettingRead& setup_complete);
std::optional<std::string> read_chosen_ai_mode(const Pool& pool);

// The wizard's model size ("model_tier", a JSON string "lite", "standard"
// or "pro"); none for anything else or a failed read.
std::optional<models::ModelSize> model_tier(const SettingRead& tier);
std::optional<models::ModelSize> read_model_tier(const Pool& pool);

// The same size as the most memory it allows a model: 8, 16 or 32 GiB, the
// least memory of each size. None for anything else or a failed read.
std::optional<std::uint64_t> model_tier_memory_gb(const SettingRead& tier);
std::optional<std::uint64_t> read_model_tier_memory_gb(const Pool& pool);

}  // namespace quillory::db
