// The AI provider commands: the page's view of the cloud providers, and
// adding, replacing, removing, choosing and testing them.
//
// Keys go to the KeyStore (never to the database, a log line or a reply),
// bound to the address they were saved with; only their masked hints are
// stored, under "ai_key_hints". A stored key is only ever sent to the
// address it was saved for (ai/provider_keys.hpp): the test uses it only
// for a saved provider of the same kind and address, a save that moves a
// provider with a stored key elsewhere must be given the key again, and a
// save without a key drops a key no saved provider owns.
// Every command that changes "ai" or "ai_key_hints" holds their setting
// lock across its read, change and write, so overlapping changes keep each
// other's work. Bodies of IPC commands: any command thread, blocking on
// the database and the credential store (the test also on the network).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "ai/settings_store.hpp"
#include "app/app_state.hpp"
#include "error.hpp"

namespace quillory::commands {

// The stored providers with their key hints (reconciled with the KeyStore,
// which may save "ai_key_hints"). internal on a database or key read
// failure. Requires: env.state, as for every command here.
std::expected<ai::AiSettingsView, AppError> get_ai_settings(const app::CallEnv& env);

// Tidies and checks `config`, stores a non-blank trimmed key and its hint,
// replaces the provider of that id in place or appends it, and makes it the
// default when none is set. Without a key, an orphaned key of the id is
// removed with its hint. invalid_input with the first failed rule (an id
// taking a publishing target's name is reserved) or, when the kind or
// address of a saved provider with a stored key changes without a new key,
// "Add an API key for {name} under AI Models."; nothing is stored
// then. internal on a store failure (a key stored before it stays).
std::expected<ai::AiSettingsView, AppError> save_provider(
    const app::CallEnv& env, ai::ProviderConfig config, const std::optional<std::string>& api_key);

// Removes the provider, moves the default to the first one left, deletes
// its key and hint. not_found "provider {id}" changes nothing; internal on
// a store failure (the provider is then gone, its key perhaps not).
std::expected<ai::AiSettingsView, AppError> remove_provider(const app::CallEnv& env,
                                                            const std::string& id);

// Sets the default, or clears it for none. not_found "provider {id}" for an
// unknown id changes nothing; internal on a database failure.
std::expected<ai::AiSettingsView, AppError> set_default_cloud_provider(
    const app::CallEnv& env, const std::optional<std::string>& id);

// Lists the provider's models with the typed key, else the stored key when
// allowed (see above). Never fails and writes nothing: a problem is `ok`
// false with the user's sentence. The client is never cached.
std::expected<ai::ConnectionTest, AppError> test_provider(
    const app::CallEnv& env, const ai::ProviderConfig& config,
    const std::optional<std::string>& api_key);

}  // namespace quillory::commands
