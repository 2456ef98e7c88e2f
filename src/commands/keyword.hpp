// The focus-keyword translation: before a job starts, the keyword the
// user typed is asked of a model once, in the language the article will
// be written in, under the AI mode chosen for the job (in local mode
// nothing reaches a cloud provider).
//
// The answer is the model's keyword when it is usable (not empty, at most
// 8 words and 100 characters), else the keyword as typed with its white
// space collapsed. Stores nothing. Blocking; any command thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "error.hpp"
#include "jobs/model.hpp"

namespace quillory::commands {

inline constexpr std::size_t kMaxKeywordWords = 8;
inline constexpr std::size_t kMaxKeywordChars = 100;

// "" at once for a blank keyword. invalid_input "unknown language";
// internal with the template engine's text; invalid_state with
// ai_error_user_message when the model call fails, or "The translation was
// not readable." when its reply is not JSON.
std::expected<std::string, AppError> translate_keyword(const app::AppState& state,
                                                       std::string_view keyword,
                                                       std::string_view language,
                                                       jobs::AiMode ai_mode);

}  // namespace quillory::commands
