/*
 * Sends the requests of later passes early, on the guess that the text at hand will stay as it is.
 * Each reviewed or audited section is put into a copy of the draft, and the next pass's own code
 * runs over it with a sending completer; its result is dropped. The framing needs every section,
 * so cohering sets up shared state that cohere_checking and cohered then fill under mu_.
 */
#include "pipeline/write/pass_ahead.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/write/coherence.hpp"
#include "pipeline/write/finishing.hpp"
#include "pipeline/write/review.hpp"
#include "pipeline/write/section_call.hpp"
#include "pipeline/write/write_stage.hpp"

namespace quillory::pipeline {
namespace {

// Swaps the completer and nothing else, so a step run ahead works from the same context, inputs
// and values as the real one.
WriteRun run_through(const WriteRun& run, Completer& completer) {
  return WriteRun{completer, run.context, run.progress, run.inputs, run.values};
}

}  // namespace

PassAhead::PassAhead(const WriteRun& run, Completer& direct, EarlyRequests& early)
    : run_(run),
      audit_sender_(direct, early, std::string(kAuditAhead)),
      coherence_sender_(direct, early, std::string(kCoherenceAhead)),
      framing_sender_(direct, early, std::string(kFramingAhead)),
      audit_run_(run_through(run, audit_sender_)),
      coherence_run_(run_through(run, coherence_sender_)),
      framing_run_(run_through(run, framing_sender_)) {}

// A section with findings gets its audit request sent; one without skips to the coherence request,
// one pass further on.
void PassAhead::reviewed(std::size_t index, const WrittenSections& draft,
                         const writing::ArticleSection& section) {
  if (stop_requested(run_.context)) return;
  WrittenSections guess = draft;
  guess.sections[index] = section;
  if (!section_findings(run_, guess.sections, index).empty()) {
    (void)audit_edit(audit_run_, index, guess);  // goes as far as its request
    return;
  }
  audited(index, guess, section);  // the audit leaves such a section as it is
}

void PassAhead::audited(std::size_t index, const WrittenSections& draft,
                        const writing::ArticleSection& section) {
  if (stop_requested(run_.context)) return;
  WrittenSections guess = draft;
  guess.sections[index] = section;
  // The coherence pass reads the sections with the verdicts placed.
  place_verdicts(run_, guess);
  (void)coherence_edit(coherence_run_, index, guess);
}

// Starts a new round and must come before the per-section reports, which are ignored until
// `cohering_` is set.
void PassAhead::cohering(const WrittenSections& draft) {
  std::lock_guard lock(mu_);
  cohering_ = draft;
  known_.assign(draft.sections.size(), false);
  any_guessed_ = false;
  framing_sent_ = false;
}

void PassAhead::cohere_checking(std::size_t index, const writing::ArticleSection& section) {
  coherence_known(index, section, true);
}

void PassAhead::cohered(std::size_t index, const writing::ArticleSection& section) {
  coherence_known(index, section, false);
}

// Sends the framing once all sections are known and at least one was a guess. With three sections,
// cohered(0), cohered(1) and then cohere_checking(2) sends on the last call; three cohered calls
// send nothing.
void PassAhead::coherence_known(std::size_t index, const writing::ArticleSection& section,
                                bool guessed) {
  std::optional<WrittenSections> guess;
  {
    std::lock_guard lock(mu_);
    if (!cohering_ || framing_sent_ || index >= known_.size()) return;
    cohering_->sections[index] = section;
    known_[index] = true;
    any_guessed_ = any_guessed_ || guessed;
    if (!any_guessed_ || !std::ranges::all_of(known_, [](bool k) { return k; })) return;
    // Set before the lock is released, so a second thread cannot send too; the copy lets the slow
    // sending run without holding mu_.
    framing_sent_ = true;
    guess = *cohering_;
  }
  send_framing(std::move(*guess));
}

void PassAhead::send_framing(WrittenSections guess) {
  if (stop_requested(run_.context)) return;
  // Settles the guess first, so that the framing request is built from settled sections; the
  // by-value parameter keeps `cohering_` unchanged.
  settle_after_coherence(run_, guess);
  send_lists_and_framing_ahead(framing_run_, std::move(guess.sections));
}

}  // namespace quillory::pipeline
