// The coherence pass of the thorough write stage: the last look at each
// section on its own. A section that still has findings, or whose
// paragraph opens with a connective that may no longer connect to
// anything, is sent once for a conservative edit ("cohere_section"). The
// edit is taken only when it keeps the section's substance: enough of its
// words, no more verdicts left unmentioned, and nothing the old text did
// not say. A taken edit is stored as "{id}.cohered.json" before it
// replaces the section, so a later run never asks for it again.
//
// The pass runs every section at once (section_pass.hpp), each judged
// against the sections as they stood when the pass began, and tests the
// job's stop request before each section's call. Logs its soft failures to
// quillory_lib::pipeline::write.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "pipeline/steps/grounding.hpp"
#include "pipeline/write/review.hpp"
#include "pipeline/write/run_values.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

// The edited section, or none when the section stays as it is: the model
// gave no usable answer (a warning "the last edit of section {id} gave no
// usable answer ({reasons}); it stays as it is"), the reply, once without
// the prompt's labels (strip_review_labels), leaves out a figure of the
// section (a warning "the last edit of section {id} left out {n} of its
// figure(s); it stays as it is"), the edit is under 40
// words or under 45 % of the old words, leaves more verdicts of the
// section unmentioned than `before` does, or the fact check finds
// sentences the old text does not back (a warning "the last edit of
// section {id} added {n} sentence(s) with something new in it; it stays as
// it is"). The edit keeps the section's id, heading, range and warnings.
// Errors: permanent with the renderer's text, the provider's, the fact
// check's. `checking`, when set, is told the edit the call gives if the
// fact check flags nothing, as that check goes out. Requires: `before`
// holds the section at `index`.
std::expected<std::optional<writing::ArticleSection>, jobs::StageError> cohere_section_call(
    const WriteRun& run, std::string_view system, std::span<const std::string> facts,
    std::span<const writing::ArticleSection> before, std::size_t index, const SectionInputs& inputs,
    const OnChecking& checking = {});

// The coherence pass's edit of section `index` of `draft` (the sections as
// the pass began): none unless the section still has findings or a
// paragraph opens with a connective; else cohere_section_call with the
// section's problems, limits and prices as the facts to keep. Errors: the
// system prompt's and the call's.
SectionEdit coherence_edit(const WriteRun& run, std::size_t index, const WrittenSections& draft,
                           const OnChecking& checking = {});

// Per section: a stored "{id}.cohered.json" taken (no request, no
// report), else edited when needs_coherence_edit holds; every section not
// taken from its file reports 0.98 + 0.02 × k / n "Editing sections: {k}
// of {n} done". Errors: interrupted after a stop request, the system
// prompt's, the call's, permanent with the file error's text when the file
// cannot be written (the section then stays). With `ahead`, every section's
// outcome and every check that goes out is told to it (pass_ahead.hpp).
std::expected<void, jobs::StageError> coherence_pass(const WriteRun& run, WrittenSections& written,
                                                     PassAhead* ahead = nullptr);

}  // namespace quillory::pipeline
