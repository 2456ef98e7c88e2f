// Survival, the part of the shared article check that holds the passes to
// "no silent loss": every sentence of the writer's accepted replies reaches
// the article, unless the test lists it as one to go.
//
// A reply's sentences are those (support/reader_text.hpp) of every text it
// gives a reader: titles, summary, intro, conclusion, meta title and
// description, headings, block texts and captions, quotes, FAQ questions
// and answers, and list items; ids, slugs, keywords and alt texts are not
// read. A sentence reaches the article when its words (ReaderText: past
// case, punctuation, emphasis marks, the way a number is written and the
// names a reader reads past) stand in a row among the words of its own
// place in the article (the body with its fixed lists, the framing around
// it, the FAQ) with at most one word in eight changed, put in or left out
// (a typo the proofreading fixed, one spelling of a name). A listed removal names a
// sentence by a text it holds (compared by ReaderText::key): that text
// goes, and what the sentence says besides it (a meta phrase before an
// instruction) must still stand.
//
// Faults, one sentence each:
// - a sentence lost and not listed: where it came from, the sentence, and
//   the pass that the generation record says removed it ("no pass recorded
//   its removal" when none did);
// - a listed sentence still there;
// - a listed sentence gone without a record of it, or gone with more than
//   its listed text.
// Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "writing/article.hpp"

namespace quillory::testing {

// One accepted reply of the writer and where it came from ("framing",
// "section \"What it costs\"").
struct WriterReply {
  std::string label;
  nlohmann::json reply;
};

// A sentence the test expects a pass to take out, and why (the invented
// figure a scenario plants, the repeat it plants).
struct ExpectedRemoval {
  std::string text;
  std::string reason;
};

// The sentences of every reader-facing text of a reply, in reply order.
std::vector<std::string> reply_sentences(const nlohmann::json& reply, std::string_view language);

std::vector<std::string> survival_faults(std::span<const WriterReply> replies,
                                         const writing::Article& article,
                                         std::span<const ExpectedRemoval> expected,
                                         std::span<const std::string> names);

}  // namespace quillory::testing
