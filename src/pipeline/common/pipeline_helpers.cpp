/*
 * Answers small questions about a job from its records and its stage context, keeping no state of
 * its own; the stop helpers all rest on the context's control, which may be null.
 */
#include "pipeline/common/pipeline_helpers.hpp"

#include <utility>
#include <variant>

namespace quillory::pipeline {

std::uint64_t count_items_without_dash_prefix(std::span<const writing::ArticleSection> sections) {
  std::uint64_t count = 0;
  for (const auto& section : sections) {
    // Ids "s1", "x-a" and "x" count as 2: only the full two-character prefix excludes a section.
    if (!section.id.starts_with("x-")) ++count;
  }
  return count;
}

bool stop_requested(const jobs::StageContext& context) {
  return context.control && context.control->stop_requested();
}

util::CancelToken stage_cancel_token(const jobs::StageContext& context) {
  return context.control ? context.control->cancel_token() : util::CancelToken{};
}

// The flag is read when the failure is handled, so a pending stop replaces even a genuine provider
// error, whose text is then lost.
jobs::StageError failed_call_error(const jobs::StageContext& context, jobs::StageError error) {
  return stop_requested(context) ? jobs::StageError::interrupted() : std::move(error);
}

prompts::ArticleLanguage job_article_language(const jobs::StageContext& context) {
  const records::JobOptions& options = context.job.options;
  return prompts::article_language(options.output_language, options.language, context.job_dir);
}

text::ModelPlace step_model_place(const records::Job& job, ai::RouteStep step) {
  // Tested before the routing, so in local mode an entry naming another provider has no effect.
  if (job.options.ai_mode == records::AiMode::local) return text::ModelPlace::local;
  auto route = job.routing.find(std::string(ai::route_step_name(step)));
  // The end() test must stay first, as it guards the dereference; the match is exact, so "Local"
  // would count as cloud.
  return route == job.routing.end() || route->second == "local" ? text::ModelPlace::local
                                                                : text::ModelPlace::cloud;
}

text::ThinSections thin_sections_of(records::ContentType type) {
  using records::ContentType;
  const bool one_per_section = type == ContentType::interview || type == ContentType::listicle ||
                               type == ContentType::how_to || type == ContentType::course ||
                               type == ContentType::podcast;
  // A content type not listed above folds, including one added later.
  return one_per_section ? text::ThinSections::keep : text::ThinSections::fold;
}

}  // namespace quillory::pipeline
