// The brand voice commands: the settings page's list of voices with one
// default, kept whole under the setting "brand_voices".
//
// Every change holds the setting's lock and goes through
// update_brand_voices, which also keeps a stored text that does not read
// under "brand_voices.unreadable" before replacing it; each change answers
// the value as written. Bodies of IPC commands: any command thread,
// blocking on the database. Requires: env.state, for every command here.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "brand/voice.hpp"
#include "error.hpp"

namespace quillory::commands {

// The stored voices; a missing or unreadable value is the empty one.
// internal on a database failure.
std::expected<brand::BrandVoices, AppError> list_brand_voices(const app::CallEnv& env);

// Normalises the voice first (its invalid_input sentences read nothing),
// gives a blank id a new 32-digit hexadecimal one, replaces the voice of
// that id in place or appends it, and makes it the default when none is
// set. internal on a database failure; nothing is written then.
std::expected<brand::BrandVoices, AppError> save_brand_voice(const app::CallEnv& env,
                                                             brand::BrandVoice voice);

// Removes every voice of that id (none matching is no error); the default
// moves to the first voice left, or none. Writes in every case.
std::expected<brand::BrandVoices, AppError> delete_brand_voice(const app::CallEnv& env,
                                                               const std::string& id);

// Sets the default, or clears it for none; not_found "brand voice" for an
// id no voice has, with nothing written.
std::expected<brand::BrandVoices, AppError> set_default_brand_voice(
    const app::CallEnv& env, const std::optional<std::string>& id);

}  // namespace quillory::commands
