// The system message of the article-writing steps, rendered from the
// template "system" with eleven variables derived from a job's options and
// two word counts of the calling stage.
//
// The input is read from a job's options (system_prompt_input) plus the
// calling stage's word counts. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "records/job.hpp"

namespace quillory::prompts {

using records::ArticleFormat;
using records::ArticleStyle;
using records::ContentType;

// The name under which templates receive a content type: the value's own
// name, except "howto" for how_to.
std::string_view content_type_prompt_name(ContentType type);
std::string_view article_style_name(ArticleStyle style);     // "tutorial" ...
std::string_view article_format_name(ArticleFormat format);  // "long_form" ...

struct SystemPromptInput {
  std::optional<std::string> output_language;       // job option; none, "" or "auto": transcript's
  bool translating = false;                         // ArticleLanguage::translating of the job
  std::optional<std::string> brand_voice;           // job option: the voice as instructions
  std::optional<std::string> extra_instructions;    // job option, used untrimmed
  ContentType content_type = ContentType::seo;      // job option
  bool first_person = false;                        // job option: written as the presenter
  ArticleStyle style = ArticleStyle::tutorial;      // job option
  ArticleFormat format = ArticleFormat::long_form;  // job option
  std::uint32_t words_per_section = 0;              // caller's planned words per section
  std::uint32_t target_words = 0;                   // caller's planned words in total
};

// The input for a job: its options, whether it translates, and the calling
// stage's planned words per section and in total.
SystemPromptInput system_prompt_input(const records::JobOptions& options, bool translating,
                                      std::uint32_t words_per_section, std::uint32_t target_words);

// Paragraphs asked of a long-form section: (words + 37) / 75, at least 2.
std::uint32_t section_paragraphs(std::uint32_t words_per_section);

// The rule line that names the article's language.
std::string language_instruction(const std::optional<std::string>& output_language);

// The eleven variables of the template "system".
nlohmann::json system_prompt_context(const SystemPromptInput& input);

// The rendered system message. Error: permanent with the rendering's error
// text, which the calling stage ends with.
std::expected<std::string, jobs::StageError> render_system_prompt(const SystemPromptInput& input);

}  // namespace quillory::prompts
