/*
 * Builds the system message in three steps. A job's options and the stage's two word counts are
 * gathered into one input, the input becomes a JSON object of template variables, and that object
 * fills the template "system". The small functions in between derive single variables from single
 * fields.
 */
#include "prompts/system_prompt.hpp"

#include <nlohmann/json.hpp>

#include "prompts/languages.hpp"
#include "prompts/render.hpp"

namespace quillory::prompts {

SystemPromptInput system_prompt_input(const records::JobOptions& options, bool translating,
                                      std::uint32_t words_per_section, std::uint32_t target_words) {
  return {.output_language = options.output_language,
          .translating = translating,
          .brand_voice = options.brand_voice,
          .extra_instructions = options.extra_instructions,
          .content_type = options.content_type,
          .first_person = options.first_person,
          .style = options.style,
          .format = options.format,
          .words_per_section = words_per_section,
          .target_words = target_words};
}

std::string_view content_type_prompt_name(ContentType type) {
  return records::content_type_template_name(type);
}

std::string_view article_style_name(ArticleStyle style) {
  return util::json::enum_name(style);
}

std::string_view article_format_name(ArticleFormat format) {
  return util::json::enum_name(format);
}

// Rounds words / 75 to the nearest whole number: 187 words give 224 / 75 = 2, 188 give 225 / 75 =
// 3. Zero words still give 2.
std::uint32_t section_paragraphs(std::uint32_t words_per_section) {
  // In 64 bits so that the largest word counts cannot wrap around.
  auto paragraphs = static_cast<std::uint32_t>((std::uint64_t{words_per_section} + 37) / 75);
  return paragraphs < 2 ? 2 : paragraphs;
}

// Text that language_name does not know goes into the sentence as it stands; "nb" becomes
// "Norwegian".
std::string language_instruction(const std::optional<std::string>& output_language) {
  if (!output_language || output_language->empty() || *output_language == "auto") {
    return "Write in the same language as the transcript.";
  }
  return "Write the article in " + language_name(*output_language) +
         ". The transcript may be in another language: translate faithfully, keeping names and "
         "numbers exact.";
}

// The engine fails on a variable that does not exist, so absent options are passed as "", which a
// template condition takes as false.
nlohmann::json system_prompt_context(const SystemPromptInput& input) {
  return {
      {"language_instruction", language_instruction(input.output_language)},
      {"style", article_style_name(input.style)},
      {"format", article_format_name(input.format)},
      {"words_per_section", input.words_per_section},
      {"paragraphs", section_paragraphs(input.words_per_section)},
      {"target_words", input.target_words},
      {"extra_instructions", input.extra_instructions.value_or("")},
      {"translating", input.translating},
      {"brand_voice", input.brand_voice.value_or("")},
      {"content_type", content_type_prompt_name(input.content_type)},
      {"first_person", input.first_person},
  };
}

std::expected<std::string, jobs::StageError> render_system_prompt(const SystemPromptInput& input) {
  auto rendered = render_prompt("system", system_prompt_context(input));
  // Permanent, because the outcome depends only on the input and constant templates: the same
  // input would fail again in the same way.
  if (!rendered) return std::unexpected(jobs::StageError::permanent(std::move(rendered.error())));
  return std::move(*rendered);
}

}  // namespace quillory::prompts
