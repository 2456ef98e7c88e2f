// Drafting one outline section in the thorough write stage: its excerpt
// goes through the transcript fix and the term alignment, one
// "write_section" call writes it under the stage's checks (one repair turn),
// the accepted reply is grounded against the video, or the key points stand
// in when no usable reply came; then the section is stored as
// "article_parts/{id}.json", announced with "article-section-written" and
// reported as "section {i+1}/{n}" at (i + 1) / (n + 1).
//
// Before the new draft is stored, the section's files of the later passes
// go, so that none of them puts an older text over it. The file is on disk
// before the event and the report; a section whose file
// cannot be written is neither announced nor reported. The step makes no
// stop test (a call in flight is finished; the loop tests between
// sections). Runs on the stage's thread, one model request at a time. Logs
// the fallback warning to quillory_lib::pipeline::write.
#pragma once

#include <cstddef>
#include <expected>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/llm.hpp"
#include "pipeline/write/run_values.hpp"
#include "pipeline/write/section_prep.hpp"

namespace quillory::pipeline {

// Drafts outline section `index` from its material and appends the section
// and its SectionContext to `written`. The section's files of the later
// passes are removed before its new draft is stored. Errors, with nothing
// appended: the transcript fix's, the grounding's or the provider's
// (stage_error_from_ai); permanent with the renderer's text when the prompt
// does not render, or with the file error's text when a file cannot be
// removed or written. Requires: index names a section of the outline; the
// folder of section files exists.
std::expected<void, jobs::StageError> draft_section(const WriteRun& run, std::size_t index,
                                                    const SectionMaterial& material,
                                                    WrittenSections& written);

}  // namespace quillory::pipeline
