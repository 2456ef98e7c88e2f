/*
 * Plans an article's sections from the topics of a video and saves the result. build_outline
 * gathers the input, asks the model through plan_outline, lets the job's keyword override where
 * allowed, and saves last. A model reply is turned into an outline before it is judged, and
 * accepted_outline then keeps it, mixes it with the topics' sections or drops it for an outline
 * built from the topics alone. A model that gives no usable reply thus still leads to an outline,
 * whereas a failed call ends the stage. Fast jobs skip all of this.
 */
#include "pipeline/plan/outline.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "media/source_info.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "prompts/system_prompt.hpp"
#include "util/json_write.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

namespace unicode = util::unicode;
using jobs::StageError;
using nlohmann::json;
using writing::Outline;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::outline";
constexpr std::string_view kUntitled = "Untitled";
// Stands where the prompt expects a language name when the article language has no code.
constexpr std::string_view kUnknownLanguage = "the language of the transcript";
// How far past the maximum a model outline may go before the topics replace it.
constexpr std::size_t kSectionsOverMaximum = 2;

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

// What the full outline is planned from.
struct OutlineInput {
  std::vector<writing::Topic> topics;
  std::optional<media::SourceInfo> source;  // none when "source.json" is missing or broken
  std::string video_title;
  int64_t duration_ms = 0;
  OutlineSize size;
  prompts::ArticleLanguage language;
};

std::expected<OutlineInput, StageError> read_input(const jobs::StageContext& context) {
  auto topics = writing::load_topics(context.job_dir);
  if (!topics) return std::unexpected(StageError::permanent(topics.error().message()));
  OutlineInput input;
  input.topics = std::move(*topics);
  // A failed load is ignored on purpose of the flow: `source` stays empty, and the title, duration
  // and chapters each have a fallback.
  if (auto source = media::load_source_info(context.job_dir)) input.source = std::move(*source);
  // A blank title would leave the outline built from the topics untitled.
  input.video_title =
      input.source && !is_blank(input.source->title) ? input.source->title : std::string(kUntitled);
  // At most 100 hours: the duration sizes the sections and their split.
  if (input.source && input.source->duration_ms > 0) {
    // The source's duration wins when it is positive. Otherwise the latest topic end stands in,
    // and with no topics either the duration stays 0.
    input.duration_ms = media::working_duration_ms(input.source->duration_ms);
  } else if (!input.topics.empty()) {
    // Takes the largest end time rather than the last topic's, so the result does not depend on
    // the topics' order. The emptiness test above is required, as the maximum of an empty range is
    // undefined.
    input.duration_ms = media::working_duration_ms(
        std::ranges::max(input.topics, {}, &writing::Topic::end_ms).end_ms);
  }
  // Needs the final duration, so it has to follow the fallbacks above.
  input.size = outline_size(context.job.options, input.duration_ms);
  input.language = job_article_language(context);
  return input;
}

// The span points into `input`, which must outlive it; without a source it is empty and no
// chapters are added.
std::span<const media::Chapter> chapters_of(const OutlineInput& input) {
  return input.source ? std::span<const media::Chapter>(input.source->chapters)
                      : std::span<const media::Chapter>();
}

json prompt_values(const jobs::StageContext& context, const OutlineInput& input) {
  const records::JobOptions& options = context.job.options;
  const std::optional<std::string> language = input.language.code();
  // The keys below are the names the outline template is rendered with, so a renamed key has to
  // change in the template too.
  return {{"article_language",
           language ? prompts::language_name(*language) : std::string(kUnknownLanguage)},
          {"content_type", prompts::content_type_prompt_name(options.content_type)},
          {"duration_ms", input.duration_ms},
          {"given_keyword", options.focus_keyword.value_or("")},
          {"max_sections", input.size.max_sections},
          {"min_sections", input.size.min_sections},
          {"topics_json", util::write_json(topics_prompt_json(input.topics))}};
}

std::expected<std::string, StageError> system_text(const jobs::StageContext& context,
                                                   const OutlineInput& input) {
  auto text = prompts::render_system_prompt(
      prompts::system_prompt_input(context.job.options, input.language.translating(),
                                   outline_words_per_section(input.size), input.size.target_words));
  if (!text) return std::unexpected(text.error());
  return std::move(*text);
}

Outline topic_outline(const OutlineInput& input) {
  return outline_from_topics(input.topics, input.video_title, input.duration_ms,
                             input.size.max_sections);
}

// The outline a reply describes: its sections with the left-out chapters,
// tidied, with its keywords and angle.
Outline model_outline(const writing::OutlineReply& reply, const OutlineInput& input,
                      const records::JobOptions& options) {
  // Left-out chapters are added before finish_outline runs, so they are tidied together with the
  // model's own sections.
  auto sections = add_missing_chapters(sections_from_reply(reply.sections), chapters_of(input));
  Outline outline =
      finish_outline(reply.title, reply.summary, std::move(sections), input.duration_ms);
  // The model's keyword comes first, then the job's. With both blank the field keeps its default.
  // apply_job_keyword may still replace the choice later.
  if (!is_blank(reply.focus_keyword)) {
    outline.focus_keyword = std::string(unicode::trim(reply.focus_keyword));
  } else if (options.focus_keyword && !is_blank(*options.focus_keyword)) {
    outline.focus_keyword = *options.focus_keyword;
  }
  outline.secondary_keywords = util::trimmed_nonempty_texts(reply.secondary_keywords);
  outline.angle = std::string(unicode::trim(reply.angle));
  outline.source = "model";
  return outline;
}

// The model's outline unless it has no sections, far too many or no
// title; with too few, the topics' sections under its title and keywords
// when the topics give more.
Outline accepted_outline(const CallResult<writing::OutlineReply>& result, const OutlineInput& input,
                         const records::JobOptions& options) {
  Outline model = model_outline(result.reply, input, options);
  // Counted after chapters were added and sections tidied, so it can differ from the number in the
  // reply.
  const std::size_t n = model.sections.size();
  const OutlineSize& size = input.size;
  // With a maximum of 8, an outline of 10 sections is kept and one of 11 gives way to the topics.
  if (n == 0 || n > std::size_t{size.max_sections} + kSectionsOverMaximum || model.title.empty())
    return topic_outline(input);
  if (n < size.min_sections) {
    Outline candidate = topic_outline(input);
    // The topics must offer strictly more. With a minimum of 5 and 3 model sections, 4 topic
    // sections are used, while 3 leave the model's outline in place, short as it is.
    if (candidate.sections.size() > n) {
      util::get_logger(kLogTarget)
          ->warn(
              "outline had {} sections, fewer than the {} needed for {} words; using the {} "
              "topic sections",
              n, size.min_sections, size.target_words, candidate.sections.size());
      // Sections stay those of the topics, and so does `source`, which is not carried over from
      // the model.
      candidate.title = std::move(model.title);
      candidate.summary = std::move(model.summary);
      candidate.focus_keyword = std::move(model.focus_keyword);
      candidate.secondary_keywords = std::move(model.secondary_keywords);
      candidate.angle = std::move(model.angle);
      return candidate;
    }
  }
  // Reached only when the model's outline is kept, so the warning concerns the outline that is
  // returned.
  if (!result.problems.empty()) {
    util::get_logger(kLogTarget)
        ->warn("outline accepted with remaining issues: {}", fmt::join(result.problems, "; "));
  }
  return model;
}

// Without an angle, the job's own keyword wins where it suits the language.
void apply_job_keyword(Outline& outline, const records::JobOptions& options,
                       const prompts::ArticleLanguage& language) {
  // Applies to outlines from the model and from the topics alike, and replaces a keyword the model
  // chose. An outline with an angle keeps its own keyword.
  if (outline.angle.empty() && options.focus_keyword && !is_blank(*options.focus_keyword) &&
      keyword_fits_article_language(options.keyword_language, language)) {
    outline.focus_keyword = *options.focus_keyword;
  }
}

// The outline of a fast job: the source's title and the job's keyword.
Outline stub_outline(const jobs::StageContext& context) {
  Outline outline;
  // The title is copied as found: unlike read_input, this path has no "Untitled" fallback, and a
  // source that cannot be loaded leaves the title at its default.
  if (auto source = media::load_source_info(context.job_dir)) outline.title = source->title;
  outline.focus_keyword = context.job.options.focus_keyword.value_or("");
  outline.source = "fast";
  return outline;
}

std::expected<void, StageError> save(const jobs::StageContext& context, const Outline& outline) {
  auto saved = writing::save_outline(context.job_dir, outline);
  if (!saved) return std::unexpected(StageError::permanent(saved.error().message()));
  return {};
}

// The outline from the model's answer, or from the topics without one.
std::expected<Outline, StageError> plan_outline(const PipelineServices& services,
                                                jobs::StageContext& context,
                                                const OutlineInput& input) {
  // Both prompts are rendered before the completer is used, so a template error ends the stage
  // without a model request.
  auto prompt = prompts::render_prompt(step_settings(StructuredStep::outline).template_name,
                                       prompt_values(context, input));
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  auto system = system_text(context, input);
  if (!system) return std::unexpected(std::move(system.error()));

  const records::Job& job = context.job;
  RoutedCompleter completer(*services.ai, context, stage_cancel_token(context));
  // Captures `input` by reference, which is fine because the check is used within this function.
  // It tests against the plain maximum, while accepted_outline tolerates two sections more, so a
  // reply that misses the check by a little can still be kept.
  ReplyCheck<writing::OutlineReply> check = [&](const writing::OutlineReply& reply) {
    return check_outline_reply(reply, input.duration_ms, input.size.min_sections,
                               input.size.max_sections);
  };
  auto answer =
      structured_call<writing::OutlineReply>(completer, call_spec(StructuredStep::outline), *system,
                                             *prompt, writing::outline_schema(), check);
  // Two different endings: an error here means the call itself failed and the stage stops, while
  // an answer without an accepted reply falls through to the topics.
  if (!answer) return std::unexpected(failed_call_error(context, std::move(answer.error())));
  if (answer->accepted) return accepted_outline(*answer->accepted, input, job.options);
  util::get_logger(kLogTarget)
      ->warn("outline generation gave no usable result ({}); building the outline from the topics",
             answer->reasons);
  return topic_outline(input);
}

}  // namespace

std::expected<void, StageError> build_outline(const PipelineServices& services,
                                              jobs::StageContext& context) {
  // Returns before the topics are read, so a fast job needs neither "topics.json" nor services.ai.
  if (context.job.options.depth == records::Depth::fast)
    return save(context, stub_outline(context));

  auto input = read_input(context);
  if (!input) return std::unexpected(std::move(input.error()));
  auto outline = plan_outline(services, context, *input);
  if (!outline) return std::unexpected(std::move(outline.error()));
  // Has to run before the save, or the stored outline would miss the job's keyword.
  apply_job_keyword(*outline, context.job.options, input->language);

  // Completion is reported only after the outline is on disk.
  if (auto saved = save(context, *outline); !saved) return saved;
  jobs::report_progress(context, 1.0, fmt::format("{} sections", outline->sections.size()));
  return {};
}

}  // namespace quillory::pipeline
