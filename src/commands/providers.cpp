#include "commands/providers.hpp"

#include <algorithm>
#include <string_view>

#include "ai/provider_keys.hpp"
#include "ai/router.hpp"
#include "commands/key_names.hpp"
#include "commands/list_edits.hpp"
#include "jobs/queue.hpp"
#include "util/unicode.hpp"

namespace quillory::commands {
namespace {

using ai::AiSettings;
using ai::ProviderConfig;

constexpr std::string_view kReservedSentence = "That name is reserved. Choose another provider id.";

const db::Pool& database(const app::CallEnv& env) { return env.state->queue->db(); }

std::optional<std::string> trimmed_key(const std::optional<std::string>& api_key) {
  if (!api_key) return std::nullopt;
  std::string key(util::unicode::trim(*api_key));
  if (key.empty()) return std::nullopt;
  return key;
}

// The checks in their order; an id that takes a publishing target's
// KeyStore name is reserved like "local" and "cloud".
std::optional<std::string> provider_problem(const ProviderConfig& config) {
  if (auto id_problem = ai::validate_provider_config({.id = config.id, .name = "id"}))
    return id_problem;
  if (is_target_secret_name(config.id)) return std::string(kReservedSentence);
  return ai::validate_provider_config(config);
}

std::vector<ProviderConfig>::iterator find_provider(AiSettings& settings, std::string_view id) {
  return std::ranges::find_if(settings.providers,
                              [&](const ProviderConfig& p) { return p.id == id; });
}

// A saved key stays with the address it was saved for: a save that moves
// the provider says so, naming both addresses, when the address changed.
std::string key_moved_sentence(const ProviderConfig& saved, const ProviderConfig& config) {
  const std::string from = ai::provider_request_address(saved);
  const std::string to = ai::provider_request_address(config);
  if (from.empty() || to.empty() || from == to)
    return "Add an API key for " + config.name + " under AI Models.";
  return "The saved key for " + config.name + " belongs to " + from +
         ". Type the key again to use " + to + ".";
}

// Deletes the id's key and its hint (nothing stored is not an error). For
// a provider that needs no key the store is asked only when it has a hint,
// and a store that cannot answer then drops the hint alone.
std::expected<void, AppError> drop_key(const app::CallEnv& env, const ProviderConfig& config) {
  auto hints = ai::load_key_hints(database(env));
  if (!hints) return std::unexpected(hints.error());
  if (ai::may_have_stored_key(config, *hints)) {
    auto removed = env.state->keys->remove(config.id);
    if (!removed && config.requires_key)
      return std::unexpected(AppError::internal(removed.error()));
  }
  if (hints->erase(config.id) == 0) return {};
  return ai::save_key_hints(database(env), *hints);
}

// A save without a key. A saved provider keeps the key saved for its
// address, so moving it needs the key again. A key no saved provider owns
// (its id has none, as after a reset data folder, or it was saved for
// another address) is orphaned and goes, with its hint.
std::expected<void, AppError> settle_stored_key(const app::CallEnv& env, AiSettings& settings,
                                                const ProviderConfig& config) {
  auto saved = find_provider(settings, config.id);
  if (saved == settings.providers.end()) return drop_key(env, config);
  auto hints = ai::load_key_hints(database(env));
  if (!hints) return std::unexpected(hints.error());
  // A provider that needs no key, and has none saved, never asks the store.
  if (!ai::may_have_stored_key(config, *hints)) return {};
  auto stored = env.state->keys->get(config.id);
  if (!stored && !config.requires_key) return {};
  if (!stored) return std::unexpected(AppError::internal(stored.error()));
  if (!*stored) return {};
  const auto& address = (*stored)->address;
  if (address && *address != ai::provider_key_address(*saved)) return drop_key(env, config);
  if (!(*stored)->key.empty() && !ai::same_key_address(*saved, config))
    return std::unexpected(AppError::invalid_input(key_moved_sentence(*saved, config)));
  return {};
}

std::expected<void, AppError> store_key(const app::CallEnv& env, const ProviderConfig& config,
                                        const std::string& key) {
  if (auto set = ai::store_provider_key(*env.state->keys, config, key); !set)
    return std::unexpected(AppError::internal(set.error()));
  auto hints = ai::load_key_hints(database(env));
  if (!hints) return std::unexpected(hints.error());
  (*hints)[config.id] = ai::key_hint(key);
  return ai::save_key_hints(database(env), *hints);
}

std::expected<ai::AiSettingsView, AppError> save_and_view(const app::CallEnv& env,
                                                          const AiSettings& settings) {
  if (auto saved = ai::save_ai_settings(database(env), settings); !saved)
    return std::unexpected(saved.error());
  return ai::ai_settings_view(database(env), *env.state->keys);
}

// The stored key, when the test goes where the saved provider of its id
// goes and the key was saved for that address; otherwise none.
std::optional<std::string> stored_key_for(const app::CallEnv& env, const ProviderConfig& config) {
  auto settings = ai::load_ai_settings(database(env));
  if (!settings) return std::nullopt;
  auto saved = find_provider(*settings, config.id);
  if (saved == settings->providers.end() || !ai::same_key_address(*saved, config))
    return std::nullopt;
  auto hints = ai::load_key_hints(database(env));
  if (!hints) return std::nullopt;
  auto stored = ai::request_key(*env.state->keys, *saved, *hints);
  if (!stored) return std::nullopt;
  return *stored;
}

// Every provider of that id goes; the default moves to the first one left.
void drop_provider(AiSettings& settings, const std::string& id) {
  remove_provider_config(settings.providers, id);
  auto& chosen = settings.default_cloud_provider;
  if (!chosen || *chosen != id) return;
  chosen = settings.providers.empty() ? std::nullopt : std::optional(settings.providers.front().id);
}

ai::ConnectionTest failed_test(const ai::AiError& error) {
  return {.ok = false, .message = ai::ai_error_user_message(error), .models = {}};
}

}  // namespace

std::expected<ai::AiSettingsView, AppError> get_ai_settings(const app::CallEnv& env) {
  // Building the view may save reconciled hints.
  auto hold = env.state->setting_locks->hold(ai::kAiSettingKey);
  return ai::ai_settings_view(database(env), *env.state->keys);
}

std::expected<ai::AiSettingsView, AppError> save_provider(
    const app::CallEnv& env, ProviderConfig config, const std::optional<std::string>& api_key) {
  config = ai::tidy_provider_config(std::move(config));
  if (auto problem = provider_problem(config))
    return std::unexpected(AppError::invalid_input(std::move(*problem)));
  const std::optional<std::string> key = trimmed_key(api_key);

  auto hold = env.state->setting_locks->hold(ai::kAiSettingKey);
  auto settings = ai::load_ai_settings(database(env));
  if (!settings) return std::unexpected(settings.error());
  if (!key) {
    if (auto settled = settle_stored_key(env, *settings, config); !settled)
      return std::unexpected(settled.error());
  } else if (auto stored = store_key(env, config, *key); !stored) {
    return std::unexpected(stored.error());
  }
  if (auto it = find_provider(*settings, config.id); it != settings->providers.end()) {
    *it = config;
  } else {
    settings->providers.push_back(config);
  }
  if (!settings->default_cloud_provider)
    settings->default_cloud_provider = settings->providers.front().id;
  return save_and_view(env, *settings);
}

std::expected<ai::AiSettingsView, AppError> remove_provider(const app::CallEnv& env,
                                                            const std::string& id) {
  auto hold = env.state->setting_locks->hold(ai::kAiSettingKey);
  auto loaded = ai::load_ai_settings(database(env));
  if (!loaded) return std::unexpected(loaded.error());
  AiSettings settings = std::move(*loaded);
  auto found = find_provider(settings, id);
  if (found == settings.providers.end())
    return std::unexpected(AppError::not_found("provider " + id));
  const ProviderConfig removed = *found;
  drop_provider(settings, id);
  if (auto saved = ai::save_ai_settings(database(env), settings); !saved)
    return std::unexpected(saved.error());
  if (auto dropped = drop_key(env, removed); !dropped) return std::unexpected(dropped.error());
  return ai::ai_settings_view(database(env), *env.state->keys);
}

std::expected<ai::AiSettingsView, AppError> set_default_cloud_provider(
    const app::CallEnv& env, const std::optional<std::string>& id) {
  auto hold = env.state->setting_locks->hold(ai::kAiSettingKey);
  auto settings = ai::load_ai_settings(database(env));
  if (!settings) return std::unexpected(settings.error());
  if (id && find_provider(*settings, *id) == settings->providers.end())
    return std::unexpected(AppError::not_found("provider " + *id));
  settings->default_cloud_provider = id;
  return save_and_view(env, *settings);
}

std::expected<ai::ConnectionTest, AppError> test_provider(
    const app::CallEnv& env, const ProviderConfig& config,
    const std::optional<std::string>& api_key) {
  std::optional<std::string> key = trimmed_key(api_key);
  if (!key) key = stored_key_for(env, config);
  ProviderConfig copy = config;
  if (!copy.model || util::unicode::trim(*copy.model).empty()) copy.model = "(any)";

  auto client = ai::build_provider_client(copy, key);
  if (!client) return failed_test(client.error());
  auto models = (*client)->list_models();
  if (!models) return failed_test(models.error());
  const size_t n = models->size();
  return ai::ConnectionTest{
      .ok = true,
      .message = "Connected. " + std::to_string(n) + " model" + (n == 1 ? "" : "s") + " available.",
      .models = std::move(*models)};
}

}  // namespace quillory::commands
