/*
 * Renders the job's system prompt from its options and whether the text is being translated, with
 * two constant word counts in place of the article's own.
 */
#include "pipeline/steps/system_text.hpp"

#include <cstdint>

#include "prompts/system_prompt.hpp"

namespace quillory::pipeline {
namespace {

constexpr uint32_t kSystemWordsPerSection = 200;
constexpr uint32_t kSystemTargetWords = 1000;

}  // namespace

std::expected<std::string, jobs::StageError> review_system_text(const records::JobOptions& options,
                                                                text::Translating translating) {
  return prompts::render_system_prompt(prompts::system_prompt_input(
      options, translating == text::Translating::yes, kSystemWordsPerSection, kSystemTargetWords));
}

}  // namespace quillory::pipeline
