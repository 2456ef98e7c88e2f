// The loose ends a rewrite of a section leaves: sentences pointing at a
// quote that is gone, a paragraph that says its quote again, dangling
// references, thin sub-headings and a heading block left first. Nothing is
// dropped for length. Pure functions; any thread.
#pragma once

#include <vector>

#include "text/blocks.hpp"
#include "text/language.hpp"

namespace quillory::text {

// Loose ends after any rewrite, nothing dropped for length: without a
// quote block, sentences pointing at a quote go (emptied paragraphs, items
// and lists with them); with one, the paragraph right after a quote loses
// the sentences that say the quote again (near_duplicate), emptied, it
// goes; then drop_loose_ends. Sentences are cut by the rules of
// `language`, the article's.
std::vector<Block> tidy_section(std::vector<Block> blocks, const Language& language);

// drop_dangling_references, drop_thin_subheadings, and a heading block
// left first removed (the section heading already stands above it).
std::vector<Block> drop_loose_ends(std::vector<Block> blocks);

}  // namespace quillory::text
