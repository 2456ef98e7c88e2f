// The one deterministic clean-up of a written section that the write
// stage, its coherence pass and fallback, the fast article and grounding
// all run, and the numbering of a section's sentences that grounding flags
// sentences by.
//
// List items follow one rule in every pass: each item is passed on its
// own, an item that comes back empty is dropped, and a list left without
// items is removed. Ranges [from, to] are signed milliseconds, inclusive at
// both ends; callers pass the section's start − 10,000 and end + 10,000.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/blocks.hpp"
#include "text/numbers.hpp"
#include "text/sentences.hpp"
#include "text/term_context.hpp"

namespace quillory::text {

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

using TextPass = std::function<std::string(std::string_view)>;

// Each paragraph text and list item through `pass`; emptied paragraphs and
// items go, and a list left without items with them. Other blocks stay.
std::vector<Block> pass_texts(std::vector<Block> blocks, const TextPass& pass);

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

// What drop_unknown_number_sentences took out.
struct UnknownNumbers {
  std::vector<Block> blocks;         // the blocks without those sentences, clauses and items
  std::vector<std::string> numbers;  // the numbers not known as written, each value once, in order
  std::size_t removed = 0;           // sentences and items taken out whole
  std::size_t clauses = 0;           // clauses taken out of sentences that stay
  std::vector<std::string> dropped;  // each sentence, item or clause taken out, in order
};

// Takes out what writes a number (read_written_numbers in `language`) for
// which `known` is false: of a sentence or list item (as
// paragraph_sentences counts them) in English that is a series of clauses
// (joined by "; ", ", and " or ", but "), only the clauses that write one,
// the rest kept with the sentence's closing marks (and a capital when the
// first clause went); else the whole sentence or item. Emptied paragraphs
// and lists go, and headings left over nothing as in
// filter_paragraph_sentences; the blocks stay as they are when nothing is
// taken out. Headings, quotes (checked word for word against the
// transcript) and figures are not read.
UnknownNumbers drop_unknown_number_sentences(std::vector<Block> blocks, const NumberCheck& known,
                                             const Language& language);

// The warning a section keeps for such a removal: "{n} sentence(s) were
// removed because the video never gives these numbers: {numbers joined
// with ", "}.", with "{n} clause(s)" (or "{n} sentence(s) and {m}
// clause(s)") when clauses were cut; empty when nothing was removed.
std::string unknown_numbers_warning(const UnknownNumbers& dropped);

// The removal record of what was taken out, one per sentence, item or
// clause, without a part.
std::vector<writing::Removal> unknown_number_removals(const UnknownNumbers& dropped);

// The rule every pass that has finished with a section's numbers applies
// (grounding after the repair turn, the last edit, the fast article): what
// writes a number that `known` does not know (NumberSet::knows) is not
// published (drop_unknown_number_sentences), the reader is told which
// (unknown_numbers_warning, added to `warnings`) and each cut is recorded
// (unknown_number_removals, added to `removals`).
std::vector<Block> drop_unknown_numbers_with_warning(std::vector<Block> blocks,
                                                     const NumberSet& known,
                                                     const Language& language,
                                                     std::vector<std::string>& warnings,
                                                     std::vector<writing::Removal>& removals);

// True when `findings` is not 0, or when some paragraph, trimmed and
// lower-cased, begins byte for byte with a connective such as "however",
// "also,", "these " or "for example".
bool opens_with_connective(const writing::ArticleSection& section, std::size_t findings);

}  // namespace quillory::text
