// Drafting one outline section in the thorough write stage: its excerpt
// goes through the transcript fix and the term alignment, one
// "write_section" call writes it under the stage's checks (one repair turn),
// the accepted reply is grounded against the video, or the key points stand
// in when no usable reply came. The prompt carries the run's plan of the
// whole article (what every section covers), not the text of other
// sections, and the grounding compares the section with itself only, so
// every section can be drafted at the same time; the review pass, which
// reads the whole draft, checks the sections against each other.
//
// draft_section does the model work and writes nothing, on any thread.
// store_drafted_section then stores the section as "article_parts/{id}.json"
// (its files of the later passes removed first, so that none of them puts
// an older text over it; a key-point fallback is not stored, and an older
// file of it goes, so that a later run writes it again), announces it with
// "article-section-written" and reports "Writing sections: {k} of {n} done"
// at k / (n + 1), k counting the sections done; the stage's thread only.
// The file is on disk before the event and the report; a section whose
// file cannot be written is neither announced nor reported. Neither makes
// a stop test: a stop ends the calls in flight through the completer's
// token. Logs the fallback warning to quillory_lib::pipeline::write.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/write/run_values.hpp"
#include "pipeline/write/section_prep.hpp"

namespace quillory::pipeline {

// A drafted section and the context the later passes work from.
struct DraftedSection {
  writing::ArticleSection section;
  std::optional<Unusable> fallback;  // why the key points stand in, when they do
  text::SectionContext context;
};

// The excerpt of outline section `index` through the transcript fix
// (fix_transcript with the frames around the section). Errors: the fix's.
std::expected<std::string, jobs::StageError> fixed_excerpt(Completer& completer,
                                                           const WriteInputs& inputs,
                                                           std::size_t index,
                                                           const SectionMaterial& material);

// Drafts outline section `index` from its material. Errors: the transcript
// fix's, the grounding's or the provider's (stage_error_from_ai); permanent
// with the renderer's text when the prompt does not render. Requires: index
// names a section of the outline.
std::expected<DraftedSection, jobs::StageError> draft_section(const WriteRun& run,
                                                              std::size_t index,
                                                              const SectionMaterial& material);

// Stores the draft of section `index` and puts it in `written` at that
// index; `done` is the number of sections done with it. Errors: permanent
// with the file error's text when a file cannot be removed or written, and
// `written` unchanged. Requires: written holds a place for every outline
// section; the folder of section files exists.
std::expected<void, jobs::StageError> store_drafted_section(const WriteRun& run, std::size_t index,
                                                            std::size_t done,
                                                            DraftedSection drafted,
                                                            WrittenSections& written);

}  // namespace quillory::pipeline
