/*
 * Runs one editing pass over the sections of an article. Rewrites already on disk are taken over,
 * and the other sections are edited side by side, up to the limit the completer gives. Edits read
 * a copy of the sections made at the start, so their input does not depend on which edit finishes
 * first. Each rewrite is stored as it arrives, so after a failure a new run can pick up those
 * already saved.
 */
#include "pipeline/write/section_pass.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/write/section_call.hpp"

namespace quillory::pipeline {

using jobs::StageError;

std::expected<std::vector<PassOutcome>, StageError> run_section_pass(const WriteRun& run,
                                                                     WrittenSections& written,
                                                                     const SectionPass& how,
                                                                     const SectionEditFn& edit,
                                                                     const OnSettled& settled) {
  const auto& sections = run.inputs.outline.sections;
  const std::size_t n = sections.size();
  if (stop_requested(run.context)) return std::unexpected(StageError::interrupted());
  // What every edit of this pass reads: the sections before any stored rewrite.
  const WrittenSections draft = written;
  std::vector<PassOutcome> outcomes(n, PassOutcome::kept);
  std::vector<std::size_t> to_edit;
  for (std::size_t i = 0; i < n; ++i) {
    if (auto stored = read_part(run.values.parts_folder, sections[i], how.pass)) {
      written.sections[i] = std::move(*stored);
      outcomes[i] = PassOutcome::stored;
    } else {
      to_edit.push_back(i);
    }
  }
  // Stored sections are announced first, in outline order, before any edit starts.
  if (settled) {
    for (std::size_t i = 0; i < n; ++i)
      if (outcomes[i] == PassOutcome::stored) settled(i, written.sections[i]);
  }
  // Stored sections count as done: with 3 of 8 stored, the first finished edit reports 4 of 8 and
  // adds half of the share to the base.
  std::size_t done = n - to_edit.size();
  std::optional<StageError> failure;
  run_in_flight<SectionEdit>(
      to_edit.size(), run.completer.most_at_once(ai::RouteStep::write),
      [&](std::size_t k, const util::CancelToken&) -> SectionEdit {
        // Checked again before each edit, so a job stopped midway begins no further model work.
        if (stop_requested(run.context)) return std::unexpected(StageError::interrupted());
        return edit(to_edit[k], draft);
      },
      [&](std::size_t k, SectionEdit result) {
        const std::size_t i = to_edit[k];
        // A result is an error, an empty value that keeps the section as it is, or a rewrite. A
        // failed store is turned into an error result, so the test below handles both kinds of
        // failure.
        if (result && *result) {
          if (auto stored = store_rewrite(run, i, how.pass, std::move(**result), written); !stored)
            result = std::unexpected(std::move(stored.error()));
          else
            outcomes[i] = PassOutcome::taken;
        }
        if (!result) {
          failure = std::move(result.error());
          return false;
        }
        if (settled) settled(i, written.sections[i]);
        ++done;
        run.progress.report(
            how.base + how.share * static_cast<double>(done) / static_cast<double>(n),
            fmt::format("{} sections: {} of {} done", how.label, done, n));
        return true;
      });
  if (failure) return std::unexpected(std::move(*failure));
  return outcomes;
}

}  // namespace quillory::pipeline
