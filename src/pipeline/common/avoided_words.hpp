// The brand voice's never-use words that a finished article still holds,
// as the job's warnings: the repair turns ask the model to write without
// them, and what is left is for the user to see before publishing. Pure;
// any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "writing/article.hpp"

namespace quillory::pipeline {

// One warning per part that holds any of `words` (brand::never_use_words_in),
// in this order: the title, the summary, the introduction, the conclusion,
// the search title, the search description, each section (its heading,
// text::blocks_prompt_text of its blocks and its figure captions; a quote
// is the speaker's own words), the FAQ (questions and answers):
// "The {part} still uses words the brand voice avoids: {words}. Rewrite it
// before publishing.", the words as listed, joined by ", "; a section's
// part reads "section \u201c{heading}\u201d". None without words.
std::vector<std::string> avoided_word_warnings(const writing::Article& article,
                                               std::span<const std::string> words);

}  // namespace quillory::pipeline
