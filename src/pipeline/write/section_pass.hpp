// One pass of the thorough write stage over its written sections (review,
// audit, coherence), every section at once.
//
// Each section is judged against the sections as they stood when the pass
// began (the draft it reads), never against another section's rewrite of
// the same pass, so the sections need not wait for each other, and a run
// that takes over stored rewrites judges the others exactly as a run
// without a break would. Per section: the pass's stored file is taken
// (outcome stored, no request, no report); else the pass's edit runs, side
// by side with the others (as many at once as the router takes for
// "write"); a rewrite it gives is stored as the pass's file and put in the
// section's place (taken), none leaves the section as it is (kept). Each
// section not taken from its file reports `base + share × k / n`, with
// "{label} sections: {k} of {n} done", k counting the sections done so far,
// stored ones included.
//
// The stop request is read before each section's edit: interrupted, with
// every file written so far kept. Files, events and progress are written on
// the stage's thread; the edits run on any thread and only read.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "jobs/stage_error.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/review.hpp"
#include "pipeline/write/run_values.hpp"

namespace quillory::pipeline {

enum class PassOutcome { stored, taken, kept };

struct SectionPass {
  PartPass pass = PartPass::reviewed;  // which files it stores and takes
  double base = 0;                     // progress at its start
  double share = 0;                    // of the stage's progress it covers
  std::string_view label;              // "Reviewing", "Auditing", "Editing"
};

// The edit of section `index`, reading `draft`, the sections as they stood
// when the pass began.
using SectionEditFn = std::function<SectionEdit(std::size_t index, const WrittenSections& draft)>;

// Told, on the stage's thread, a section's place and what it is once the
// pass has settled it.
using OnSettled = std::function<void(std::size_t index, const writing::ArticleSection& section)>;

// The pass: each section's outcome, in outline order; `settled`, when set,
// is told each section as soon as its outcome is known (the stored ones
// first). Errors: interrupted after a stop request; the first error of an
// edit, or permanent with the file error's text when a rewrite cannot be
// stored (the section then stays); the sections done before it keep their
// files.
std::expected<std::vector<PassOutcome>, jobs::StageError> run_section_pass(
    const WriteRun& run, WrittenSections& written, const SectionPass& how,
    const SectionEditFn& edit, const OnSettled& settled = {});

}  // namespace quillory::pipeline
