// Article-wide removal of sentences that say again what an earlier sentence
// already says, and a stand-by heading made from a section's first words.
// (Sub-headings over next to nothing go with drop_thin_subheadings, in
// section_cleanup.hpp.)
//
// Lengths count characters; words are collect_words of the lower-cased
// text unless a rule says otherwise. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/blocks.hpp"
#include "text/language.hpp"

namespace quillory::text {

using writing::ArticleSection;

// Walks every paragraph sentence and list item of the sections in order.
// A sentence of five or more words is a repeat of the first earlier one
// sharing at least half the word trigrams of the smaller set, when one of
// the two holds every word (collect_words, lower-cased) of the other: what
// differs is compared, not the frame they share. A repeat is
// removed, and when it is strictly longer its wording replaces the earlier
// one in place. A repeat stays (and is remembered) when the next sentence
// of its paragraph opens with a back-pointing pronoun. Every paragraph is
// rebuilt from its sentences joined with one space; paragraphs and lists
// left empty are dropped; headings, quotes and figures stay in place.
void drop_repeated_article_sentences(std::vector<ArticleSection>& sections,
                                     const Language& language);

// The first nine words (util::text_words) of the first sentence of the first
// paragraph that has one, joined with one space (words cut from one
// white-space piece stay together), without trailing characters that are
// not word characters, first character upper-cased. None when there is no
// such paragraph or its first sentence has fewer than three words (later
// paragraphs are not tried). «so, the new plan.» gives «So, the new plan».
std::optional<std::string> heading_from_first_paragraph(const std::vector<Block>& blocks,
                                                        const Language& language);

}  // namespace quillory::text
