/*
 * Turns one outline section into article text, then puts it on disk and into the run's shared
 * result. draft_section first prepares the excerpt and the frame ids, then makes the writing call,
 * and ends either in the grounding of an accepted reply or in text built from the key points. It
 * hands everything back in a DraftedSection and leaves the shared result alone.
 * store_drafted_section is the second half: it changes the parts folder first and fills `written`
 * last, so a failed file leaves the sections in memory as they were.
 */
#include "pipeline/write/drafting.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/common/answer_causes.hpp"
#include "pipeline/steps/grounding.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/section_call.hpp"
#include "pipeline/write/transcript_fix.hpp"
#include "prompts/render.hpp"
#include "text/section_cleanup.hpp"
#include "text/section_context.hpp"
#include "text/section_fallback.hpp"
#include "text/term_context.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;

// Taken off a section's start and added to its end: a section from 60000 to 90000 ms is matched
// with what the video shows from 50000 to 100000 ms.
constexpr int64_t kAroundMs = 10'000;

// The thirteen values of "write_section".
json section_variables(const WriteInputs& inputs, const RunValues& run, std::size_t index,
                       const SectionMaterial& material, std::string_view transcript) {
  const writing::Outline& outline = inputs.outline;
  const writing::OutlineSection& section = outline.sections[index];
  // The keys are the names the template reads, so the two change together. `transcript` is the
  // corrected text handed in, not the raw excerpt in `material`. The secondary keywords go in as
  // one string joined by commas, empty when there are none.
  return {{"video_title", inputs.video_title},
          {"article_title", outline.title},
          {"focus_keyword", outline.focus_keyword},
          {"secondary_keywords", fmt::format("{}", fmt::join(outline.secondary_keywords, ", "))},
          {"angle", outline.angle},
          {"heading", section.heading},
          {"key_points", section.key_points},
          {"screen_text", material.screen_text},
          {"plan", run.plan},
          {"frames", material.frame_entries},
          {"transcript", transcript},
          {"verdicts", section_verdict_objects(run.verdicts, run.ranges, index)},
          {"elsewhere", verdicts_elsewhere(run.verdicts, run.ranges, index)}};
}

// What one section's call and its grounding work from.
struct Draft {
  std::string transcript;                       // the fixed and aligned excerpt
  std::vector<std::string> frame_ids;           // the section frames' ids, in order
  std::unordered_set<std::string> allowed_ids;  // the same, for the checks
};

std::expected<Draft, StageError> draft_material(Completer& completer, const WriteInputs& inputs,
                                                const RunValues& run, std::size_t index,
                                                const SectionMaterial& material) {
  const writing::OutlineSection& section = inputs.outline.sections[index];
  // The same window as in fixed_excerpt; keep the two in step, or the excerpt is corrected against
  // one stretch of the video and aligned against another.
  const int64_t from = text::shift_ms(section.start_ms, -kAroundMs);
  const int64_t to = text::shift_ms(section.end_ms, kAroundMs);
  auto fixed = fixed_excerpt(completer, inputs, index, material);
  if (!fixed) return std::unexpected(std::move(fixed.error()));
  // The alignment works on the fixed text, so the fix has to come first. `allowed_ids` starts
  // empty because it is copied from `frame_ids`, which has to be filled before it.
  Draft draft{.transcript = text::align_section_terms(run.screen_terms, *fixed, from, to),
              .frame_ids = collect_frame_ids(frame_pointers(material.frames)),
              .allowed_ids = {}};
  draft.allowed_ids.insert(draft.frame_ids.begin(), draft.frame_ids.end());
  return draft;
}

// The section from the writing call: grounded when a reply was accepted,
// the key points when none was usable, with why in `fallback`.
std::expected<writing::ArticleSection, StageError> written_section(
    Completer& completer, const jobs::StageContext& context, const WriteInputs& inputs,
    const RunValues& run, std::size_t index, const SectionMaterial& material, const Draft& draft,
    StepNotes* notes, std::optional<Unusable>& fallback) {
  const writing::OutlineSection& section = inputs.outline.sections[index];
  const records::JobOptions& options = context.job.options;
  auto prompt =
      prompts::render_prompt(step_settings(StructuredStep::write_section).template_name,
                             section_variables(inputs, run, index, material, draft.transcript));
  if (!prompt) return std::unexpected(StageError::permanent(std::move(prompt.error())));

  // The schema and the check are built from the same frame ids, the schema from the ordered list
  // and the check from the set. An id added to one has to be in the other.
  const json schema = section_reply_schema(draft.frame_ids, material.section_words);
  const ReplyCheck<writing::SectionOutput> check = section_reply_check(
      options, draft.allowed_ids, run.allowed_numbers, run.translating, run.language, run.judge);
  // Three outcomes: an error, which ends the draft; an accepted reply; or no accepted reply, with
  // `why` and `reasons` telling what went wrong. The last one is not an error here.
  auto answer = structured_call<writing::SectionOutput>(
      completer, section_call_spec(StructuredStep::write_section, material.section_words),
      material.system_prompt, *prompt, schema, check);
  if (!answer) return std::unexpected(std::move(answer.error()));

  // No earlier text: the sections are drafted at once, from the plan.
  const SectionInputs grounding{.job = {completer, options, notes},
                                .section = section,
                                .allowed_frame_ids = draft.allowed_ids,
                                .numbers = run.allowed_numbers,
                                .screen_terms = run.screen_terms,
                                .frames = inputs.frames,
                                .segments = inputs.segments,
                                .screen_text = material.screen_text,
                                .screen_lines = material.screen_lines,
                                .transcript = draft.transcript,
                                .section_frames = material.frames,
                                .earlier = {},
                                .words = material.section_words,
                                .translating = run.translating,
                                .language = run.language,
                                .judge = run.judge};
  // An accepted reply may still carry problems, so they go on to the grounding with it. `fallback`
  // stays empty on this path, and that is what lets store_draft keep the section as a finished
  // part.
  if (answer->accepted) {
    return ground_section(std::move(answer->accepted->reply), std::move(answer->accepted->problems),
                          grounding);
  }
  fallback = answer->why;
  util::get_logger(kWriteLogTarget)
      ->warn("section {} could not be written ({}); using the key-point fallback", section.id,
             answer->reasons);
  return text::key_point_fallback_section(
      section, material.frames, unusable_cause(answer->why), run.screen_terms,
      {.screen_text = material.screen_text, .frames = inputs.frames, .segments = inputs.segments},
      run.language);
}

// The new draft replaces the section's files: the later passes' go first.
// A fallback is no finished part: without a file, the next run writes the
// section again.
std::expected<void, StageError> store_draft(const RunValues& values,
                                            const writing::OutlineSection& section,
                                            const DraftedSection& drafted) {
  // `stored` carries the first failure through: when the later files cannot be removed, neither
  // branch below runs and the drafted file stays as it was.
  auto stored = remove_later_parts(values.parts_folder, section);
  if (stored && !drafted.fallback) {
    stored = write_part(values.parts_folder, section, PartPass::drafted, drafted.section);
  } else if (stored) {
    stored = remove_part(values.parts_folder, section, PartPass::drafted);
  }
  if (!stored) return std::unexpected(StageError::permanent(stored.error().message()));
  return {};
}

}  // namespace

std::expected<std::string, StageError> fixed_excerpt(Completer& completer,
                                                     const WriteInputs& inputs, std::size_t index,
                                                     const SectionMaterial& material) {
  // The window only picks the frames to compare with; the text itself was cut before and comes in
  // as material.excerpt.
  const writing::OutlineSection& section = inputs.outline.sections[index];
  return fix_transcript(completer, material.excerpt, inputs.frames,
                        text::shift_ms(section.start_ms, -kAroundMs),
                        text::shift_ms(section.end_ms, kAroundMs));
}

std::expected<DraftedSection, StageError> draft_section(const WriteRun& run, std::size_t index,
                                                        const SectionMaterial& material) {
  const WriteInputs& inputs = run.inputs;
  auto draft = draft_material(run.completer, inputs, run.values, index, material);
  if (!draft) return std::unexpected(std::move(draft.error()));
  // Filled by written_section when the key points stand in. An unusable reply therefore comes back
  // as a normal result with this set, while an error means there is no section at all.
  std::optional<Unusable> fallback;
  auto finished = written_section(run.completer, run.context, inputs, run.values, index, material,
                                  *draft, run.notes, fallback);
  if (!finished) return std::unexpected(std::move(finished.error()));
  // The transcript and the frame ids are moved out only now, since written_section worked from
  // references to them. The material is const and may not be emptied, so its parts are copied.
  return DraftedSection{.section = std::move(*finished),
                        .fallback = fallback,
                        .context = {.transcript = std::move(draft->transcript),
                                    .screen_text = material.screen_text,
                                    .screen_lines = material.screen_lines,
                                    .frame_ids = std::move(draft->frame_ids),
                                    .budget = material.section_words}};
}

std::expected<void, StageError> store_drafted_section(const WriteRun& run, std::size_t index,
                                                      std::size_t done, DraftedSection drafted,
                                                      WrittenSections& written) {
  const writing::OutlineSection& section = run.inputs.outline.sections[index];
  // Comes before the event and the report, so that neither speaks of a section whose file failed.
  if (auto stored = store_draft(run.values, section, drafted); !stored) return stored;
  const auto n = static_cast<uint32_t>(run.inputs.outline.sections.size());
  // The heading is read from `drafted`, so this has to stay above the move into `written`.
  run.context.events->section_written(
      {run.context.job.id, static_cast<uint32_t>(index), n, drafted.section.heading});
  // Dividing by n + 1 leaves room for the work after drafting: with 4 sections, the third one done
  // reports 3 / 5 = 0.6 and the last one 0.8, not 1.
  run.progress.report(static_cast<double>(done) / static_cast<double>(n + 1),
                      fmt::format("Writing sections: {} of {} done", done, n));
  written.sections[index] = std::move(drafted.section);
  written.contexts[index] = std::move(drafted.context);
  // The list may be shorter than the sections at first; growing it to n fills the new places with
  // empty values, meaning no fallback.
  if (written.fallbacks.size() <= index) written.fallbacks.resize(n);
  // Assigned in both cases, so a section that was now written properly clears an older reason.
  written.fallbacks[index] = drafted.fallback;
  return {};
}

}  // namespace quillory::pipeline
