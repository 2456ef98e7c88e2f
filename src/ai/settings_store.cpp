/*
 * Reads and writes two settings rows, the provider list and the key hints, each through its own
 * parser and serializer. ai_settings_view joins them, checks the hints against the key store and
 * writes them back if they were out of step, so a call that looks like a read can change the
 * database.
 */
#include "ai/settings_store.hpp"

#include "ai/provider_keys.hpp"
#include "db/settings.hpp"
#include "util/json_codec.hpp"

namespace quillory::ai {
namespace {

constexpr std::string_view kLogTarget = "quillory_lib::ai::settings";

}  // namespace

std::expected<AiSettings, AppError> load_ai_settings(const db::Pool& pool) {
  auto stored = db::read_setting(pool, kAiSettingKey);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return AiSettings{};
  return parse_ai_settings(**stored).value_or(AiSettings{});
}

std::expected<void, AppError> save_ai_settings(const db::Pool& pool, const AiSettings& settings) {
  // The old text is set aside before the write, and a failure to do so ends the save with that row
  // untouched. The test uses the same parser as load_ai_settings, so what is set aside is what the
  // loader would take for empty settings.
  auto kept = db::keep_unreadable(
      pool, kAiSettingKey, [](const std::string& t) { return parse_ai_settings(t).has_value(); },
      kLogTarget);
  if (!kept) return kept;
  return db::write_setting(pool, kAiSettingKey, serialize_ai_settings(settings));
}

std::expected<KeyHints, AppError> load_key_hints(const db::Pool& pool) {
  auto stored = db::read_setting(pool, kKeyHintsSettingKey);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return KeyHints{};
  return parse_key_hints(**stored).value_or(KeyHints{});
}

std::expected<void, AppError> save_key_hints(const db::Pool& pool, const KeyHints& hints) {
  auto kept = db::keep_unreadable(
      pool, kKeyHintsSettingKey,
      [](const std::string& t) { return parse_key_hints(t).has_value(); }, kLogTarget);
  if (!kept) return kept;
  return db::write_setting(pool, kKeyHintsSettingKey, serialize_key_hints(hints));
}

std::expected<AiSettingsView, AppError> ai_settings_view(const db::Pool& pool, KeyStore& keys) {
  auto settings = load_ai_settings(pool);
  if (!settings) return std::unexpected(settings.error());
  auto hints = load_key_hints(pool);
  if (!hints) return std::unexpected(hints.error());
  bool changed = false;
  AiSettingsView view{.default_cloud_provider = settings->default_cloud_provider};
  for (const auto& provider : settings->providers) {
    // A key saved for another address is not this provider's: no hint shows it.
    auto key = may_have_stored_key(provider, *hints)
                   ? saved_provider_key(keys, provider)
                   : std::expected<std::optional<std::string>, std::string>();
    // A store that cannot answer changes no hint of a provider that needs no key.
    if (!key && provider.requires_key) return std::unexpected(AppError::internal(key.error()));
    // A provider that was not looked up arrives here as a value without a key. It has no hint
    // either, so the erase removes nothing and `changed` stays as it was.
    if (key && !*key) {
      changed |= hints->erase(provider.id) > 0;
    } else if (key && provider.requires_key && !hints->contains(provider.id)) {
      (*hints)[provider.id] = key_hint(**key);
      // Only a missing hint is filled in; one that exists is not compared with the key.
      changed = true;
    }
    // Looked up after the corrections above, so the view shows the hints as they will be saved.
    auto hint = hints->find(provider.id);
    std::optional<std::string> shown;
    if (hint != hints->end()) shown = hint->second;
    view.providers.push_back({provider, shown.has_value(), shown});
  }
  // One write covers all providers. An early return in the loop skips it, and the next call works
  // the same corrections out again.
  if (changed) {
    if (auto saved = save_key_hints(pool, *hints); !saved) return std::unexpected(saved.error());
  }
  return view;
}

std::expected<std::optional<std::string>, AppError> DbAiSettingsSource::read_ai_setting() {
  return db::read_setting(pool_, kAiSettingKey);
}

std::expected<std::optional<std::string>, AppError> DbAiSettingsSource::read_key_hints_setting() {
  return db::read_setting(pool_, kKeyHintsSettingKey);
}

}  // namespace quillory::ai
