// The front end's plain view of the settings table: set_setting stores one
// JSON text under a key, get_setting reads it back. Keys are taken byte for
// byte (none trimmed or case-folded) and the stored text is the argument
// itself, its white space and number forms unchanged.
//
// The values that have commands of their own ("ai", "ai_key_hints",
// "brand_voices") are refused here, so their checks cannot be passed by.
// Bodies of IPC commands: any command thread, blocking on the database.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "error.hpp"

namespace quillory::commands {

// invalid_input "value is not valid JSON: " + the reader's text when
// `value_json` is not exactly one JSON value (white space around it
// allowed), or "This setting can only be changed on its own settings
// page." for an owned key; internal on a database failure. The stored
// value is unchanged on every failure. A written key the AI mode choice is
// read from has the start-up downloads follow it (app/model_start.hpp),
// which may wait for downloads to stop. Requires: env.state.
std::expected<void, AppError> set_setting(const app::CallEnv& env, const std::string& key,
                                          const std::string& value_json);

// The stored text, or none when no row has that key; internal on a
// database failure. Requires: env.state.
std::expected<std::optional<std::string>, AppError> get_setting(const app::CallEnv& env,
                                                                const std::string& key);

}  // namespace quillory::commands
