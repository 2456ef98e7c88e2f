/*
 * Ends the section passes in two steps that the caller runs in turn: the first lists the fallback
 * ids and then changes the section list in place, the second turns those ids into warnings. The
 * second works from the outline and not from the sections, because a fallback may have been merged
 * away by then.
 */
#include "pipeline/write/settle.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pipeline/common/answer_causes.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "text/article_polish.hpp"
#include "text/headings.hpp"

namespace quillory::pipeline {

std::vector<std::string> settle_sections(std::vector<writing::ArticleSection>& sections,
                                         records::ContentType content_type,
                                         const text::Language& language) {
  std::vector<std::string> fallbacks = fallback_section_ids(sections);
  text::merge_thin_sections(sections, language, thin_sections_of(content_type));
  // Numbering comes after the merge so that no number is skipped: if the second of four sections
  // is folded into the first, the remaining three are renumbered with k = 0, 1 and 2.
  if (content_type == records::ContentType::listicle) {
    for (std::size_t k = 0; k < sections.size(); ++k) {
      sections[k].heading = text::renumber_heading(k, sections[k].heading);
    }
  }
  return fallbacks;
}

Fallbacks fallbacks_of(const writing::Outline& outline,
                       std::span<const std::optional<Unusable>> causes,
                       std::span<const std::string> ids) {
  Fallbacks out;
  for (const std::string& id : ids) {
    const auto& sections = outline.sections;
    auto found = std::ranges::find(sections, id, &writing::OutlineSection::id);
    if (found == sections.end()) continue;
    const auto index = static_cast<std::size_t>(found - sections.begin());
    // The causes are looked up by place in the outline, not by place in `ids`. A span shorter than
    // the outline is allowed: with an empty one, every warning is written without a cause.
    const std::optional<Unusable> cause = index < causes.size() ? causes[index] : std::nullopt;
    // Later causes do not replace the first: for fallbacks with no cause, cause A and cause B, the
    // result is A.
    if (cause && !out.cause) out.cause = cause;
    out.warnings.push_back(fmt::format(
        "The part of the video from {} to {} (\u201c{}\u201d) could not be written{}. Its key "
        "points stand in its place; rewrite it in the editor, or run the job again.",
        frame_clock_time(found->start_ms), frame_clock_time(found->end_ms), found->heading,
        cause ? fmt::format(": {}", unusable_cause(*cause)) : std::string()));
  }
  return out;
}

}  // namespace quillory::pipeline
