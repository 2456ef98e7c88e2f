// The trim of a section to its word allowance, for a writer that was told
// the section's length and has no later pass that shortens.
//
// Words are counted by util::count_words (white-space pieces, a piece of a
// script without spaces counting its ICU words); the words of a list are
// those of its items. Text blocks are paragraphs and lists. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "text/blocks.hpp"

namespace quillory::text {

// The blocks within the allowance of target × 1.2 words (truncated):
// going through the text blocks in order, one that would take the running
// count past the limit is dropped unless no text block was kept yet (the
// first always stays, and later shorter ones may still fit); other blocks
// stay. Only for a writer that was told the section's length and has no
// later pass that shortens (the fast article); a section of the thorough
// path is shortened by its review, never here.
std::vector<Block> keep_within_allowance(std::vector<Block> blocks, uint32_t target);

}  // namespace quillory::text
