// The AI settings as stored: the setting "ai", the masked key hints under
// "ai_key_hints", and the view of both that the front end receives.
//
// A missing or unreadable value reads as empty settings (or no hints), as
// every reader expects. Saving over a stored value that cannot be read
// first copies that text to "<key>.unreadable" and logs a warning, so the
// user's earlier settings are never lost silently. Keys themselves never
// touch the database. Blocking; any thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/config.hpp"
#include "ai/keys.hpp"
#include "ai/router.hpp"
#include "db/pool.hpp"
#include "error.hpp"

namespace quillory::ai {

inline constexpr std::string_view kAiSettingKey = "ai";
inline constexpr std::string_view kKeyHintsSettingKey = "ai_key_hints";

std::expected<AiSettings, AppError> load_ai_settings(const db::Pool& pool);
std::expected<void, AppError> save_ai_settings(const db::Pool& pool, const AiSettings& settings);
std::expected<KeyHints, AppError> load_key_hints(const db::Pool& pool);
std::expected<void, AppError> save_key_hints(const db::Pool& pool, const KeyHints& hints);

struct ProviderView {
  ProviderConfig config;
  bool has_key = false;
  std::optional<std::string> key_hint;
};

struct AiSettingsView {
  std::vector<ProviderView> providers;
  std::optional<std::string> default_cloud_provider;
};

// The providers with whether each has a key and its hint; fills in missing
// hints of providers that need a key from the key store (and saves them).
// internal with the store's message when a key cannot be read.
std::expected<AiSettingsView, AppError> ai_settings_view(const db::Pool& pool, KeyStore& keys);
std::string ai_settings_view_json(const AiSettingsView& view);

// The router's source of the setting "ai", read afresh on every call.
class DbAiSettingsSource final : public AiSettingsSource {
 public:
  explicit DbAiSettingsSource(db::Pool pool) : pool_(std::move(pool)) {}
  std::expected<std::optional<std::string>, AppError> read_ai_setting() override;

 private:
  const db::Pool pool_;
};

}  // namespace quillory::ai
