/*
 * Drives a thorough article from its inputs to the finished file. The inputs and values are
 * bundled into one WriteRun that every step reads, while WrittenSections carries the text from
 * drafting through the passes to finishing. Its sections, contexts and fallback causes are filled
 * in outline order, so one index serves all three until settling, which may merge sections. The
 * order of the steps is therefore fixed, and an error in one ends the run before the next begins.
 */
#include "pipeline/write/write_stage.hpp"

#include <cstddef>
#include <utility>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/common/step_notes.hpp"
#include "pipeline/write/coherence.hpp"
#include "pipeline/write/drafting.hpp"
#include "pipeline/write/finishing.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/pass_ahead.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/review.hpp"
#include "pipeline/write/run_values.hpp"
#include "pipeline/write/section_prep.hpp"
#include "pipeline/write/settle.hpp"
#include "pipeline/write/stage_progress.hpp"
#include "pipeline/write/write_ahead.hpp"
#include "text/copied_verdicts.hpp"
#include "text/section_context.hpp"
#include "text/verdict_sections.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;

// A section an earlier run stored: taken as it is, with the context of
// this run's inputs (its excerpt without the transcript fix).
void take_stored(const WriteRun& run, std::size_t index, writing::ArticleSection stored,
                 WrittenSections& written) {
  const auto& sections = run.inputs.outline.sections;
  written.sections[index] = std::move(stored);
  written.contexts[index] =
      text::section_context(sections[index], run.inputs.frames, run.inputs.segments,
                            run.values.transcript_budget, run.values.words_per_section);
}

// One section's material and draft; interrupted when a stop came first.
std::expected<DraftedSection, StageError> prepare_and_draft(const WriteRun& run,
                                                            std::size_t index) {
  // Tested once per section, just before its work begins, so sections still queued when a stop
  // arrives end without a request.
  if (stop_requested(run.context)) return std::unexpected(StageError::interrupted());
  auto material = prepare_section(run.context.job.options, run.inputs, run.values, index);
  if (!material) return std::unexpected(std::move(material.error()));
  return draft_section(run, index, *material);
}

}  // namespace

std::expected<void, StageError> write_sections(const WriteRun& run, WrittenSections& written) {
  const auto& sections = run.inputs.outline.sections;
  if (stop_requested(run.context)) return std::unexpected(StageError::interrupted());
  // All three lists get their full size up front, since drafts finish in any order and each result
  // is put at its outline index.
  written.sections.assign(sections.size(), {});
  written.contexts.assign(sections.size(), {});
  written.fallbacks.assign(sections.size(), std::nullopt);
  std::vector<std::size_t> to_draft;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // An older run may have stored a fallback: it is written again.
    auto stored = read_part(run.values.parts_folder, sections[i], PartPass::drafted);
    if (stored && !is_fallback_section(*stored)) {
      take_stored(run, i, std::move(*stored), written);
    } else {
      to_draft.push_back(i);
    }
  }
  // Stored sections count as done from the start. With four sections of which one is stored, the
  // report is 1 / 5 = 0.2; with all four stored it is 4 / 5 = 0.8, so drafting alone never reaches
  // 1.
  std::size_t done = sections.size() - to_draft.size();
  if (done > 0)
    run.progress.report(static_cast<double>(done) / static_cast<double>(sections.size() + 1));

  // Every section is written from the plan, none from another's text: all
  // of them at once. Each is stored as soon as it is done, so a stop keeps
  // every finished one.
  using Drafted = std::expected<DraftedSection, StageError>;
  std::optional<StageError> failure;
  // Here k is a place in to_draft, not in the outline: with to_draft holding 0 and 3, k = 1 means
  // outline section 3. The first callback does the slow work on other threads and only reads; the
  // second stores results and is the one that changes `done`, `failure` and `written`.
  run_in_flight<Drafted>(
      to_draft.size(), run.completer.most_at_once(ai::RouteStep::write),
      [&](std::size_t k, const util::CancelToken&) { return prepare_and_draft(run, to_draft[k]); },
      [&](std::size_t k, Drafted drafted) {
        if (!drafted) {
          failure = std::move(drafted.error());
          return false;
        }
        // The number passed on counts this section too: with two done, it is stored as the third.
        // `done` itself grows only after the store succeeded, so a section that could not be
        // stored is not counted.
        auto stored =
            store_drafted_section(run, to_draft[k], done + 1, std::move(*drafted), written);
        if (!stored) {
          failure = std::move(stored.error());
          return false;
        }
        ++done;
        return true;
      });
  // Sections stored before the failure keep their files, and the next run takes them over.
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

namespace {

// The passes in their fixed order: the writing loop, the section passes,
// the finishing steps to "article.json".
std::expected<void, StageError> run_passes(const WriteRun& run, PassAhead* ahead,
                                           EarlyRequests& early) {
  WrittenSections written;
  if (auto drafted = write_sections(run, written); !drafted) return drafted;
  writing::Generation report{.outline_source = outline_source(run.inputs.outline)};
  if (auto passed = section_passes(run, written, report, ahead, &early); !passed) return passed;
  // Built in a statement of its own, because the report it reads is moved away in the next call.
  // The causes are still in outline order here, even if settling has merged sections.
  Fallbacks fallbacks =
      fallbacks_of(run.inputs.outline, written.fallbacks, report.fallback_sections);
  auto finished =
      finish_article(run, std::move(written.sections), std::move(report), std::move(fallbacks));
  // Dropped before the result is looked at, so unused framing requests go whether finishing
  // succeeded or failed.
  early.drop(kFramingAhead);
  return finished;
}

}  // namespace

std::size_t place_verdicts(const WriteRun& run, WrittenSections& written) {
  const text::CopiedVerdicts copied(run.values.verdicts, translating_of(run.values));
  // Leaves before any section is touched, so a translated article has neither additions nor
  // removals.
  if (copied.which() == text::CopiedVerdicts::Case::translated) return 0;
  const std::size_t appended =
      text::append_missing_verdicts(written.sections, copied.verdicts(), run.values.language);
  // Removals are not part of the returned count, which covers only the statements added above.
  text::remove_verdicts_elsewhere(written.sections, copied.verdicts(), run.values.language);
  return appended;
}

std::vector<std::string> settle_after_coherence(const WriteRun& run, WrittenSections& written) {
  // The coherence edit may have changed or moved a statement, so the placement is repeated. Its
  // count is discarded: the report keeps the one from before the coherence pass. It must come
  // before settling, while the sections still match the outline one to one.
  if (!run.context.job.options.skip_review) place_verdicts(run, written);
  return settle_sections(written.sections, run.context.job.options.content_type,
                         run.values.language);
}

std::expected<void, StageError> section_passes(const WriteRun& run, WrittenSections& written,
                                               writing::Generation& report, PassAhead* ahead,
                                               EarlyRequests* early) {
  const bool review = !run.context.job.options.skip_review;
  // What went ahead for a pass and was not taken is of no use after it.
  const auto drop = [early](std::string_view tag) {
    if (early) early->drop(tag);
  };
  if (review) {
    if (auto reviewed = review_pass(run, written, report, ahead); !reviewed) return reviewed;
    auto audited = audit_pass(run, written, report, ahead);
    // The drop stands between the pass and its error check so that leftovers are cleared on
    // failure as well. The coherence pass below follows the same order.
    drop(kAuditAhead);
    if (!audited) return audited;
  }
  // This counts all verdicts of the run, even in a translated article, where the number appended
  // stays 0.
  report.verdicts_found = run.values.verdicts.size();
  // Placed before the coherence pass, so that pass reads sections that already hold their
  // verdicts. With skip_review this is the only placement.
  report.verdicts_appended = place_verdicts(run, written);
  if (review) {
    auto cohered = coherence_pass(run, written, ahead);
    drop(kCoherenceAhead);
    if (!cohered) return cohered;
  }
  report.fallback_sections = settle_after_coherence(run, written);
  return {};
}

std::string outline_source(const writing::Outline& outline) {
  return outline.source.empty() ? std::string("unknown") : outline.source;
}

std::expected<void, StageError> write_article(const PipelineServices& services,
                                              jobs::StageContext& context, WriteAhead* ahead) {
  RoutedCompleter completer(*services.ai, context, stage_cancel_token(context));
  if (!ahead) return write_article(services, context, completer);
  // The wait comes before the inputs and values are read, so that a listing still running can
  // finish its file and is not repeated by this run.
  ahead->wait_for_verdicts();
  // A request first looks among the replies fetched ahead and otherwise goes to the router's
  // completer, which must outlive this wrapper.
  EarlyCompleter from_ahead(completer, ahead->early());
  return write_article(services, context, from_ahead);
}

std::expected<void, StageError> write_article(const PipelineServices& services,
                                              jobs::StageContext& context, Completer& completer) {
  auto inputs = read_write_inputs(context.job_dir, context.job.options.content_type);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  // Declared before what sends through it, so its requests end first.
  EarlyRequests early;
  EarlyCompleter early_completer(completer, early);
  auto values = build_run_values(services, early_completer, context, *inputs);
  if (!values) return std::unexpected(std::move(values.error()));
  StageProgress progress(context);
  StepNotes notes;
  const WriteRun run{early_completer, context, progress, *inputs, *values, &notes};
  // Guesses go ahead only where calls may run side by side.
  std::optional<PassAhead> ahead;
  // PassAhead is given the plain completer, while the run itself uses the one that takes early
  // replies: one side fills the store and the other empties it. When only one call may run at a
  // time, `ahead` stays empty and the passes get a null pointer.
  if (completer.most_at_once(ai::RouteStep::write) > 1) ahead.emplace(run, completer, early);
  return run_passes(run, ahead ? &*ahead : nullptr, early);
}

}  // namespace quillory::pipeline
