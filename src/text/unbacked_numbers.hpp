// The rule for what a section writes with a number the video never gives:
// it is taken out (a clause of an English sentence where the rest stands
// without it), the reader is told which numbers, and each cut is recorded.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/blocks.hpp"
#include "text/language.hpp"
#include "text/numbers.hpp"

namespace quillory::text {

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

}  // namespace quillory::text
