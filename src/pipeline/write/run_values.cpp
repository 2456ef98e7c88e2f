/*
 * Loads a job's files and works out from them the values that its sections share.
 * read_write_inputs comes first, and its result feeds build_run_values, which takes three steps:
 * the values that need no model, the folder for section files, then the verdicts with the ranges
 * and plan built on them. The transcript budget from the first step sets the chunk size of the
 * verdict step, so that order matters. The first error ends the work and is returned.
 */
#include "pipeline/write/run_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <utility>

#include "ai/local.hpp"
#include "media/frames_file.hpp"
#include "media/source_info.hpp"
#include "media/transcript_file.hpp"
#include "models/files.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/steps/outline_rules.hpp"
#include "pipeline/steps/verdicts.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "platform/sysinfo.hpp"
#include "prompts/languages.hpp"
#include "prompts/system_prompt.hpp"
#include "text/intro_names.hpp"
#include "text/names.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;

// The excerpt length in words for cloud runs, and the ceiling for local ones. list_run_verdicts
// narrows the budget to 32 bits, which relies on this ceiling staying small.
constexpr uint64_t kCloudBudget = 4500;
constexpr uint64_t kSmallestLocalBudget = 600;
// Tokens taken off the model's context before the rest is turned into words. It is a double so
// that a context below 3800 gives a negative number instead of wrapping round.
constexpr double kPromptTokens = 3800;
constexpr double kWordsPerToken = 0.75;

// Loads the outline, refuses repeated section ids, and empties the frame ids for talk formats
// before anything else reads them.
std::expected<writing::Outline, StageError> read_outline(const std::filesystem::path& job_dir,
                                                         records::ContentType content_type) {
  auto outline = writing::load_outline(job_dir);
  if (!outline) return std::unexpected(StageError::permanent(outline.error().message()));
  // The set holds views into the ids of the outline itself, so the sections must not be moved or
  // changed while ids are still being inserted.
  std::set<std::string_view> seen;
  for (const writing::OutlineSection& section : outline->sections) {
    // insert reports false when the id is already in the set, so ids a, b, a fail at the third
    // section.
    if (!seen.insert(section.id).second) {
      return std::unexpected(StageError::permanent(fmt::format(
          "{}: the section id \"{}\" appears twice", writing::kOutlineFile, section.id)));
    }
  }
  // Talk formats show no pictures; the later passes see the empty lists too.
  if (content_type == records::ContentType::podcast ||
      content_type == records::ContentType::interview) {
    for (writing::OutlineSection& section : outline->sections) section.frame_ids.clear();
  }
  // Without the move, the whole outline would be copied into the result.
  return std::move(*outline);
}

// Names said in a review written about the presenter, not as them.
text::NameLists spoken_names(const jobs::StageContext& context, const WriteInputs& inputs,
                             const prompts::ArticleLanguage& article) {
  const records::JobOptions& options = context.job.options;
  // For other jobs the lists stay empty, and set_term_names later receives them empty too.
  if (options.content_type != records::ContentType::review || options.first_person) return {};
  return text::capitalised_names(inputs.segments, text::strip_title_tail(inputs.video_title),
                                 text::Language(article.spoken.value_or("en")));
}

// A folder that already exists is no error for create_directories, so a repeated run goes on with
// the section files in it. The error_code form reports file system failures through ec, not by
// throwing.
std::expected<std::filesystem::path, StageError> make_parts_folder(
    const std::filesystem::path& job_dir) {
  std::filesystem::path folder = parts_folder(job_dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(StageError::permanent(
        fmt::format("cannot create \"{}\": {}", folder.string(), ec.message())));
  }
  return folder;
}

}  // namespace

std::expected<WriteInputs, StageError> read_write_inputs(const std::filesystem::path& job_dir,
                                                         records::ContentType content_type) {
  auto outline = read_outline(job_dir, content_type);
  if (!outline) return std::unexpected(std::move(outline.error()));
  WriteInputs inputs{.outline = std::move(*outline)};
  // A failed load is dropped here and leaves the list empty. The same holds for the title below,
  // while a failed outline or transcript ends the read.
  if (auto frames = media::load_frames(job_dir)) inputs.frames = std::move(*frames);
  auto transcript = media::load_transcript(job_dir);
  if (!transcript) return std::unexpected(StageError::permanent(transcript.error().message()));
  inputs.segments = std::move(transcript->segments);
  inputs.transcript_language = std::move(transcript->language);
  if (auto source = media::load_source_info(job_dir)) inputs.video_title = std::move(source->title);
  return inputs;
}

uint32_t article_target_words(const records::JobOptions& options) {
  return outline_size(options, 0).target_words;
}

// Checks the cases that take the cloud value first, then sizes the excerpt from the local model. A
// context of 8192 gives (8192 - 3800) × 0.75 = 3294 words. 4096 gives 222, raised to 600, and
// 16384 gives 9438, lowered to 4500.
uint64_t transcript_budget(const records::JobOptions& options, const records::Routing& routing,
                           const std::filesystem::path& data_dir, uint64_t total_memory) {
  if (options.ai_mode == records::AiMode::cloud) return kCloudBudget;
  auto route = routing.find("write");
  // The entry may be absent, so the end test must come before route is read.
  if (route == routing.end() || route->second != "local") return kCloudBudget;
  auto model = models::resolve_local_model(data_dir, models::ModelRole::writing);
  if (!model) return kCloudBudget;
  const double context = ai::local_context_size(model->model_path, total_memory);
  const double words = std::floor((context - kPromptTokens) * kWordsPerToken);
  // The negated comparison also catches a result that is not a number. Negative values leave here
  // as well, before the cast below, since casting a negative double to an unsigned type is
  // undefined.
  if (!(words > static_cast<double>(kSmallestLocalBudget))) return kSmallestLocalBudget;
  return std::min(static_cast<uint64_t>(words), kCloudBudget);
}

uint64_t run_transcript_budget(const PipelineServices& services,
                               const jobs::StageContext& context) {
  // Zero stands both for absent system info and for a memory reading without a value.
  const uint64_t memory =
      services.system ? services.system->total_memory_bytes().value_or(0) : uint64_t{0};
  return transcript_budget(context.job.options, context.job.routing, services.data_dir, memory);
}

// The budget is an argument, so build_run_values can pass the very number it keeps in RunValues.
std::expected<std::vector<writing::Verdict>, StageError> list_run_verdicts(
    Completer& completer, const jobs::StageContext& context,
    std::span<const media::Segment> segments, std::span<const media::FrameRecord> frames,
    const std::optional<std::string>& transcript_language, uint64_t transcript_budget) {
  // The budget is at most 4500 words.
  return list_verdicts(completer, context, segments, frames,
                       static_cast<uint32_t>(transcript_budget),
                       spoken_language_of(transcript_language));
}

// Later fields are built from earlier ones: the screen terms take the spoken names, the words per
// section take the target words, and the system prompt takes both word counts and the translating
// flag. Keep that order when adding a field.
std::expected<RunValues, StageError> values_before_verdicts(const PipelineServices& services,
                                                            const jobs::StageContext& context,
                                                            const WriteInputs& inputs) {
  const records::JobOptions& options = context.job.options;
  RunValues run;
  const prompts::ArticleLanguage article = job_article_language(context);
  const text::Language spoken = spoken_language_of(inputs.transcript_language);
  // Numbers from the speech and from the screen go into one index. Both are read by the rules of
  // the transcript's language, not the article's.
  run.allowed_numbers =
      text::add_numbers_of_texts(text::numbers_said_in_transcript(inputs.segments, spoken),
                                 text::collect_frame_screen_texts(inputs.frames), spoken);
  run.spoken_names = spoken_names(context, inputs, article);
  run.screen_terms = text::set_term_names(
      text::collect_screen_terms(inputs.frames, inputs.segments), run.spoken_names);
  run.target_words = article_target_words(options);
  run.words_per_section = words_per_section(run.target_words, inputs.outline.sections.size());
  run.translating = article.translating();
  // The language falls back to English, but the judge below receives the code as it is, so it can
  // still tell an unknown language from English.
  run.language = text::Language(article.code().value_or("en"));
  run.judge = LanguageJudge::of(article.code());
  // This prompt is rendered for an average section. section_system_prompt renders the same
  // template again with one section's own words.
  auto system = prompts::render_system_prompt(prompts::system_prompt_input(
      options, run.translating, run.words_per_section, run.target_words));
  if (!system) return std::unexpected(std::move(system.error()));
  run.system_prompt = std::move(*system);
  run.transcript_budget = run_transcript_budget(services, context);
  run.parts_folder = parts_folder(context.job_dir);
  return run;
}

std::expected<RunValues, StageError> build_run_values(const PipelineServices& services,
                                                      Completer& completer,
                                                      const jobs::StageContext& context,
                                                      const WriteInputs& inputs) {
  auto values = values_before_verdicts(services, context, inputs);
  if (!values) return values;
  RunValues& run = *values;
  // The folder is made before the verdicts, so a job folder that cannot be written fails before
  // any model step is paid for.
  if (auto folder = make_parts_folder(context.job_dir); !folder)
    return std::unexpected(std::move(folder.error()));
  auto verdicts = list_run_verdicts(completer, context, inputs.segments, inputs.frames,
                                    inputs.transcript_language, run.transcript_budget);
  if (!verdicts) return std::unexpected(std::move(verdicts.error()));
  run.verdicts = std::move(*verdicts);
  // The plan takes both the verdicts and these ranges, so it has to be built last.
  run.ranges = section_ranges(inputs.outline.sections);
  run.plan = article_plan_text(inputs.outline.sections, run.verdicts, run.ranges);
  return run;
}

}  // namespace quillory::pipeline
