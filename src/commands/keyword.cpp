/*
 * Asks a model for a search phrase in another language and decides whether the answer can be used.
 * Blank input and an unknown language end the call before the model is reached. The reply then
 * passes through parsing, schema coercion, cleaning and the length limits, in that order. One that
 * parses but holds no keyword falls back to the typed text, while a failed call, unreadable text
 * or an overlong phrase is an error.
 */
#include "commands/keyword.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "ai/router.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "util/reply_json.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/coerce.hpp"
#include "writing/schema.hpp"

namespace quillory::commands {
namespace {

// Languages whose words do not measure a search phrase: written without
// spaces (Japanese, Chinese, Thai) or with one between syllables
// (Vietnamese).
bool bounded_by_characters(std::string_view language) {
  // Compared exactly, so callers must pass a normalized code, as translate_keyword does.
  return language == "ja" || language == "zh" || language == "th" || language == "vi";
}

// The reply's `keyword`, cleaned; none when it gives none.
std::optional<std::string> replied_keyword(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const auto member = reply.find("keyword");
  if (member == reply.end() || !member->is_string()) return std::nullopt;
  const std::string collapsed = util::collapse_white_space(member->get_ref<const std::string&>());
  // A view into `collapsed`, shortened without copying; the result is copied before that string
  // goes away. A phrase wrapped in double quotes loses them, and a reply of quotes alone counts as
  // none.
  std::string_view text = collapsed;
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The character limit binds every language, the word limit only those not bounded by characters:
// eight words pass, nine are too long.
bool too_long(std::string_view keyword, std::string_view language) {
  if (util::unicode::char_count(keyword) > kMaxKeywordChars) return true;
  return !bounded_by_characters(language) && util::count_words(keyword) > kMaxKeywordWords;
}

}  // namespace

std::expected<std::string, AppError> translate_keyword(const app::AppState& state,
                                                       std::string_view keyword,
                                                       std::string_view language,
                                                       records::AiMode ai_mode) {
  const std::string collapsed = util::collapse_white_space(keyword);
  // Comes before the language check, so a blank keyword succeeds even with an unknown language.
  if (collapsed.empty()) return collapsed;
  const auto code = prompts::normalize_language_code(language);
  if (!code) return std::unexpected(AppError::invalid_input("unknown language"));
  auto prompt = prompts::render_prompt(
      "keyword_translate", {{"keyword", collapsed}, {"language", prompts::language_name(*code)}});
  if (!prompt) return std::unexpected(AppError::internal(prompt.error()));

  ai::ChatRequest request;
  request.messages = {{ai::Role::user, {ai::TextPart{std::move(*prompt)}}}};
  request.schema =
      ai::ChatSchema{"keyword", std::make_shared<const nlohmann::json>(writing::keyword_schema())};
  request.temperature = 0.0F;
  request.max_tokens = 60;
  request.light = true;
  auto reply = state.router->router_complete(records::default_routing(ai_mode), ai_mode,
                                             ai::RouteStep::outline, std::move(request), {}, {});
  if (!reply) {
    return std::unexpected(AppError::invalid_state(ai::ai_error_user_message(reply.error())));
  }
  auto value = util::parse_model_reply(reply->text);
  if (!value) return std::unexpected(AppError::invalid_state("The translation was not readable."));
  // The schema sent with the request is applied again here, since a model's reply may not keep to
  // it.
  std::optional<std::string> translated =
      replied_keyword(writing::coerce_to_schema(std::move(*value), writing::keyword_schema()));
  if (!translated) return collapsed;
  if (too_long(*translated, *code)) {
    return std::unexpected(AppError::invalid_state(std::string(kKeywordTooLong)));
  }
  return *translated;
}

}  // namespace quillory::commands
