// The numbering of a section's sentences that grounding flags sentences
// by, and the section without the flagged ones. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "text/blocks.hpp"
#include "text/language.hpp"

namespace quillory::text {

// The section's checkable sentences in block order: split_sentences of
// each paragraph, each list item as one; other blocks give none. A
// sentence's number is its position counted from 1.
std::vector<std::string> paragraph_sentences(std::span<const Block> blocks,
                                             const Language& language);

// 1-based sentence numbers as paragraph_sentences counts them.
using SentenceNumbers = std::unordered_set<uint64_t>;

// The blocks without the numbered sentences and items (kept sentences
// joined by join_sentences; emptied paragraphs and lists removed), then
// without every heading not directly followed by a paragraph, list or
// quote.
std::vector<Block> filter_paragraph_sentences(std::vector<Block> blocks,
                                              const SentenceNumbers& numbers,
                                              const Language& language);

}  // namespace quillory::text
