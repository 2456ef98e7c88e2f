// Settling the written sections of a thorough article once the section
// passes are done: the key-point fallbacks are listed (before anything is
// merged, so a fallback folded into its neighbour is still named), thin
// sections are folded into the section before them, and a list article's
// headings are numbered in article order. Pure; the stage's thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/common/llm.hpp"
#include "records/job.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

// fallback_section_ids of the sections, then merge_thin_sections; for
// listicle jobs each heading then becomes renumber_heading of its place.
// Returns the fallback ids (the report's fallback_sections). Sentences are
// cut by the rules of `language`, the article's.
std::vector<std::string> settle_sections(std::vector<writing::ArticleSection>& sections,
                                         records::ContentType content_type,
                                         const text::Language& language);

// What the job says of its key-point fallbacks.
struct Fallbacks {
  // One per fallback, in article order: "The part of the video from {m:ss}
  // to {m:ss} (“{heading}”) could not be written: {cause}. Its key points
  // stand in its place; rewrite it in the editor, or run the job again." A
  // fallback an older run stored has no known cause: "could not be written."
  std::vector<std::string> warnings;
  std::optional<Unusable> cause;  // the first known cause, for a failure's sentence
};

// The fallbacks named by `ids` (the report's fallback_sections), their
// times and headings from the outline section of that id, their causes
// from `causes` (by outline section). An id the outline does not hold is
// skipped.
Fallbacks fallbacks_of(const writing::Outline& outline,
                       std::span<const std::optional<Unusable>> causes,
                       std::span<const std::string> ids);

}  // namespace quillory::pipeline
