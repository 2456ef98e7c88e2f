// The check of a section reply before it is kept: against the job's
// frames and transcript, and against the words the brand voice never uses.
//
// repair_article tidies the heading, drops blank blocks, removes figures of
// unknown or already used frames, removes quotes that the transcript does
// not hold (and stamps kept ones with the start of the segment they are said
// in), keeps at most two quotes, and lists the numbers the section writes
// but the transcript never says. What it removes becomes a note for the
// article's reader; what it cannot mend becomes a problem worded for the
// model. Pure; any thread; the index and the frame ids are only read.
#pragma once

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "text/numbers.hpp"
#include "writing/replies.hpp"

namespace quillory::text {

struct SectionRepair {
  writing::SectionOutput section;  // heading tidied, blocks replaced by the kept ones
  std::vector<std::string> notes;  // one per removed figure or quote, in block order
  // At most three, in this order: "the heading is empty", "the section has
  // no text", the numbers not said in the transcript.
  std::vector<std::string> problems;
};

// Checks `section` against the job's frame ids (compared exactly) and the
// transcript index; its numbers are read as written in `language`, the
// article's (unknown_numbers). The section's quote member passes through
// untouched (callers have moved it into the blocks). Never fails.
SectionRepair repair_article(writing::SectionOutput section,
                             const std::unordered_set<std::string>& known_frame_ids,
                             const TextIndex& index, const Language& language);

// Whether a reply's quotes count: the write stage leaves them out while it
// translates, as a quote must stand in the video's own words.
enum class QuoteRule { keep_quotes, without_quotes };

// What is wrong with a section reply, empty when it may be kept: the
// problems repair_article finds in the reply with its quote moved into the
// blocks (quote blocks left out under without_quotes), then the never-use
// problem over the heading and every block text (figure captions
// included). Numbers are read as `language`, the article's, writes them.
// The reply is not changed.
std::vector<std::string> section_output_problems(
    const writing::SectionOutput& reply, std::span<const std::string> never_use_words,
    const std::unordered_set<std::string>& known_frame_ids, const TextIndex& index,
    QuoteRule quotes, const Language& language);

}  // namespace quillory::text
