// Deterministic clean-up of the blocks of one written section: figure
// placeholders and label sentences, meta sentences, repeated paragraphs,
// headings that repeat the section heading or only name a structure, quotes
// too short to show, and sub-headings with next to nothing under them.
//
// The comparison key of a text is its compact_match_key (keys.hpp), so
// case, white space and punctuation do not count. Fields a pass does not
// name are carried over unchanged. Pure functions; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"

namespace quillory::text {

// The text without bracketed figure placeholders ("[caption …]", "[alt…]",
// "[figure…]", "(alt text…)", "(caption…)"; an unclosed one cuts the rest)
// and without sentences that are only figure labels ("Figure 2 shows …",
// "Caption: …"), white space squashed to single spaces.
std::string strip_figure_placeholders(std::string_view text);

// Copies of the Figure and Quote blocks of the run, in order.
std::vector<Block> keep_figures_and_quotes(std::span<const Block> blocks);

// Removes every heading whose body (the blocks up to the next heading or
// the end) is empty or holds 24 or fewer words (util::text_words) of paragraph
// and list text;
// the body's figures and quotes stay in its place, its other blocks go.
// Afterwards no heading is last or directly followed by another heading.
std::vector<Block> drop_thin_subheadings(std::vector<Block> blocks);

// The per-block passes over a section's blocks, then drop_thin_subheadings.
// Paragraphs and list items lose placeholders and meta sentences (emptied
// ones go), a paragraph equal by key to an earlier one goes; captions are
// cleaned; headings equal by key to the section heading or to the heading
// just before, or placeholder labels, go; quotes of fewer than nine
// words (collect_words) or holding a meta sentence go.
std::vector<Block> clean_block_texts(std::vector<Block> blocks, std::string_view section_heading);

}  // namespace quillory::text
