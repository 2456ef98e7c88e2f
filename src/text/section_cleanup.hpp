// The one deterministic clean-up of a written section that the write
// stage, its coherence pass and fallback, the fast article and grounding
// all run (clean_section_blocks), and its per-block steps: figure
// placeholders and label sentences, meta sentences, repeated paragraphs,
// headings that repeat the section heading or only name a structure, quotes
// too short to show, and sub-headings with next to nothing under them.
//
// Ranges [from, to] are signed milliseconds, inclusive at both ends;
// callers pass the section's start − 10,000 and end + 10,000.
//
// The comparison key of a text is its compact_match_key (keys.hpp), so
// case, white space and punctuation do not count. Fields a pass does not
// name are carried over unchanged. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/blocks.hpp"
#include "text/language.hpp"
#include "text/sentences.hpp"
#include "text/term_context.hpp"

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

struct CleanedBlocks {
  std::vector<Block> blocks;
  WordSet screen_trigrams;  // word_trigrams of the range's screen texts; grounding keeps it
  std::vector<writing::Removal> removals;  // what each step took out (text/removals.hpp)
};

// What the section's own material is: its outline heading, the screen
// text the caller holds for it, and the job's frames and segments.
struct SectionMaterial {
  std::string_view heading;
  std::string_view screen_text;
  std::span<const media::FrameRecord> frames;
  std::span<const media::Segment> segments;
  int64_t from_ms = 0;  // the section's start − 10,000
  int64_t to_ms = 0;    // the section's end + 10,000
};

// In order: blocks that leak prompt wording or echo the screen text go (a
// list when any item leaks or its items joined echo), the rest through
// clean_heading; clean_block_texts; quotes timed outside the range go;
// paragraphs and items through drop_quote_restatements with the screen and
// transcript trigrams of the range; quotes of which half the trigrams or
// more are screen trigrams go; paragraphs and items through
// drop_presenter_references (while names are known),
// drop_repeated_ngram_sentences, respell_near_miss_words and
// align_section_terms; headings through respell_near_miss_words only (an
// emptied heading stays). Emptied paragraphs go. Sentences are cut by the
// rules of `language`, the article's. Each step notes what it took out.
CleanedBlocks clean_section_blocks(const TermContext& context, std::vector<Block> blocks,
                                   const SectionMaterial& material, const Language& language);

}  // namespace quillory::text
