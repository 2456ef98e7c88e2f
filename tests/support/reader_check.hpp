// The part of the shared article check (support/article_check.hpp) that
// reads the article as a reader does, comparing its texts by their words
// (support/reader_text.hpp, past the names of `terms`):
//
// - No list holds two items that say the same, and no list repeats
//   another one (every item of the shorter list is in the longer; both
//   have two items or more).
// - No two sentences or list items of the body (the sections other than
//   the fixed lists, whose ids start with "x-") say the same, once they
//   have four words or more.
// - No paragraph next to a quote says the quote again (one of its
//   sentences holds four fifths of the quote's words).
// - No heading is the start of a sentence of its section: of five words or
//   more, or the whole sentence of three or more.
// - Each step and each detail of `terms` is in the body.
// - Given what the video says, each number of the body's sentences and
//   items is said (digits or English number words) or shown on a frame.
//
// Each fault is one sentence naming the place. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "support/article_check.hpp"
#include "writing/article.hpp"

namespace quillory::testing {

std::vector<std::string> reader_faults(const writing::Article& article, const ReaderTerms& terms);

}  // namespace quillory::testing
