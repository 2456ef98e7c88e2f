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

// The outcome of a "Test connection": a sentence for the user and, when
// the service lists them, the models it offers.
struct ConnectionTest {
  bool ok = false;
  std::string message;
  std::vector<std::string> models;
  bool operator==(const ConnectionTest&) const = default;
};

// The providers with whether each has a key and its hint. The hints follow
// the key store: a provider without a key of its own (none stored, or one
// saved for another address) loses its hint, and one that needs a key and
// has one gets its missing hint; changed hints are saved. A provider that
// needs no key is looked up only when it has a hint (may_have_stored_key),
// and keeps that hint when the store cannot answer. internal with the
// store's message when the key of a provider that needs one cannot be read.
std::expected<AiSettingsView, AppError> ai_settings_view(const db::Pool& pool, KeyStore& keys);

// The router's source of the settings "ai" and "ai_key_hints", read afresh
// on every call.
class DbAiSettingsSource final : public AiSettingsSource {
 public:
  explicit DbAiSettingsSource(db::Pool pool) : pool_(std::move(pool)) {}
  std::expected<std::optional<std::string>, AppError> read_ai_setting() override;
  std::expected<std::optional<std::string>, AppError> read_key_hints_setting() override;

 private:
  const db::Pool pool_;
};

}  // namespace quillory::ai

namespace quillory::util::json {

template <>
struct Record<ai::ProviderView> {
  static constexpr std::string_view doc =
      " What the UI sees of a provider: the config plus whether a key exists and its masked tail — "
      "never the key itself.";
  static constexpr auto where = std::source_location::current();
  using T = ai::ProviderView;
  static constexpr std::string_view name = "ProviderView";
  static constexpr auto fields = std::tuple{
      field("config", &T::config), field("has_key", &T::has_key), field("key_hint", &T::key_hint)};
};
template <>
struct Record<ai::AiSettingsView> {
  static constexpr auto where = std::source_location::current();
  using T = ai::AiSettingsView;
  static constexpr std::string_view name = "AiSettingsView";
  static constexpr auto fields =
      std::tuple{field("providers", &T::providers),
                 field("default_cloud_provider", &T::default_cloud_provider)};
};
template <>
struct Record<ai::ConnectionTest> {
  static constexpr auto where = std::source_location::current();
  using T = ai::ConnectionTest;
  static constexpr std::string_view name = "ConnectionTest";
  static constexpr auto fields =
      std::tuple{field("ok", &T::ok),
                 field("message", &T::message,
                       " Plain-language result to show next to the \"Test connection\" button."),
                 field("models", &T::models)};
};

}  // namespace quillory::util::json
