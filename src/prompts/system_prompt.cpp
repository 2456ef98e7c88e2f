#include "prompts/system_prompt.hpp"

#include <nlohmann/json.hpp>

#include "prompts/languages.hpp"
#include "prompts/render.hpp"

namespace quillory::prompts {

std::string_view content_type_prompt_name(ContentType type) {
  switch (type) {
    case ContentType::seo: return "seo";
    case ContentType::review: return "review";
    case ContentType::how_to: return "howto";
    case ContentType::listicle: return "listicle";
    case ContentType::course: return "course";
    case ContentType::podcast: return "podcast";
    case ContentType::interview: return "interview";
    case ContentType::news: return "news";
  }
  return "seo";
}

std::string_view article_style_name(ArticleStyle style) {
  switch (style) {
    case ArticleStyle::tutorial: return "tutorial";
    case ArticleStyle::summary: return "summary";
    case ArticleStyle::opinion: return "opinion";
    case ArticleStyle::listicle: return "listicle";
  }
  return "tutorial";
}

std::string_view article_format_name(ArticleFormat format) {
  switch (format) {
    case ArticleFormat::long_form: return "long_form";
    case ArticleFormat::summary: return "summary";
    case ArticleFormat::bullets: return "bullets";
  }
  return "long_form";
}

std::uint32_t section_paragraphs(std::uint32_t words_per_section) {
  // In 64 bits so that the largest word counts cannot wrap around.
  auto paragraphs = static_cast<std::uint32_t>((std::uint64_t{words_per_section} + 37) / 75);
  return paragraphs < 2 ? 2 : paragraphs;
}

std::string language_instruction(const std::optional<std::string>& output_language) {
  if (!output_language || output_language->empty() || *output_language == "auto") {
    return "Write in the same language as the transcript.";
  }
  return "Write the article in " + language_name(*output_language) +
         ". The transcript may be in another language: translate faithfully, keeping names and "
         "numbers exact.";
}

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

std::expected<std::string, std::string> render_system_prompt(const SystemPromptInput& input) {
  return render_prompt("system", system_prompt_context(input));
}

}  // namespace quillory::prompts
