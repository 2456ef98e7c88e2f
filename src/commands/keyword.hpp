// The focus-keyword translation: before a job starts, the keyword the
// user typed is asked of a model once, in the language the article will
// be written in, under the AI mode chosen for the job (in local mode
// nothing reaches a cloud provider).
//
// The answer is the model's keyword, cleaned. A reply without one gives
// the keyword as typed with its white space collapsed; a keyword longer
// than a search phrase (over 100 characters, or over 8 words where words
// measure a phrase) is refused with an error, so the front end tells the
// user it keeps the typed one. Japanese, Chinese and Thai write no spaces
// between words and Vietnamese one between syllables: their phrases are
// bounded by characters alone. Stores nothing. Blocking; any command
// thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "error.hpp"
#include "records/job.hpp"

namespace quillory::commands {

inline constexpr std::size_t kMaxKeywordWords = 8;
inline constexpr std::size_t kMaxKeywordChars = 100;
inline constexpr std::string_view kKeywordTooLong =
    "The translated keyword is too long for a search phrase.";

// "" at once for a blank keyword. invalid_input "unknown language";
// internal with the template engine's text; invalid_state with
// ai_error_user_message when the model call fails, "The translation was
// not readable." when its reply is not JSON, or kKeywordTooLong.
std::expected<std::string, AppError> translate_keyword(const app::AppState& state,
                                                       std::string_view keyword,
                                                       std::string_view language,
                                                       records::AiMode ai_mode);

}  // namespace quillory::commands
