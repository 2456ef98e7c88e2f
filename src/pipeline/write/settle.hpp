// Settling the written sections of a thorough article once the section
// passes are done: the key-point fallbacks are listed (before anything is
// merged, so a fallback folded into its neighbour is still named), thin
// sections are folded into the section before them, and a list article's
// headings are numbered in article order. Pure; the stage's thread.
#pragma once

#include <string>
#include <vector>

#include "records/job.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

// fallback_section_ids of the sections, then merge_thin_sections; for
// listicle jobs each heading then becomes renumber_heading of its place.
// Returns the fallback ids (the report's fallback_sections). Sentences are
// cut by the rules of `language`, the article's.
std::vector<std::string> settle_sections(std::vector<writing::ArticleSection>& sections,
                                         records::ContentType content_type,
                                         const text::Language& language);

}  // namespace quillory::pipeline
