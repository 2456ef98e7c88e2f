// Small checks and text helpers that the write, fast, topics, illustrate,
// framing-audit and proofreading stage bodies share: blocking problems of
// a reply, sets built from lists, word counts, the illustrate stage's test
// for generated figures and its early finish, dropping sentences with
// numbers the video does not hold, joining numbered sentences that were
// not removed, the framing polish, and the per-text steps of the
// proofreading walk.
//
// White space is Unicode White_Space. Plain functions on the values they
// are handed; the walker holds a view of the sections it walks, which must
// outlive it. Any thread, except report_no_pictures, which runs on the
// stage's own thread like every progress report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "jobs/stage.hpp"
#include "text/language.hpp"
#include "text/mechanics.hpp"
#include "text/numbers.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

using StringSet = std::unordered_set<std::string>;

// True when a problem text contains "must all be filled" (case-sensitive);
// false for no problems.
bool has_blocking_problem(std::span<const std::string> problems);

// Appends the warnings of the article as a whole, each once, to its first
// body section (the first whose id does not start with "x-"), else to its
// first section; an article without sections keeps none.
void add_article_warnings(writing::Article& article, std::span<const std::string> warnings);

// Appends the sentences to the job's warnings (the generation record's,
// made when missing), each once.
void add_job_warnings(writing::Article& article, std::span<const std::string> warnings);

// A warning for each part a reader or a search engine looks for that the
// article leaves empty: "The article has no introduction; write one before
// publishing.", and the same for its conclusion, its search title and its
// search description.
std::vector<std::string> empty_framing_warnings(const writing::Article& article);

// Adds to search-engine issues "the metaTitle is empty" and "the
// metaDescription is empty" for each of the two the article leaves blank,
// unless an issue already names it.
void add_empty_search_data_issues(const writing::Article& article,
                                  std::vector<std::string>& issues);

// The start and end times of every topic.
std::unordered_set<uint64_t> topic_boundary_set(std::span<const writing::Topic> topics);

// A figure whose frame id begins with the two bytes "ai" (so at least two
// bytes long): a picture the illustrate stage generated.
bool is_generated_figure(const writing::Block& block);

// Walks the blocks of the sections in order and yields the generated
// figures one by one, resuming after the last one found.
class BlockWalk {
 public:
  explicit BlockWalk(std::span<const writing::ArticleSection> sections) : sections_(sections) {}

  // The next generated figure, or nullptr at the end (and on every later call).
  const writing::Block* next_matching_block();

 private:
  std::span<const writing::ArticleSection> sections_;
  std::size_t section_ = 0;
  std::size_t block_ = 0;
};

// The language the numbers of a transcript (and of what the video shows)
// are read in: the one the transcript names, English when it names none
// or one no code is known for.
text::Language spoken_language_of(const std::optional<std::string>& transcript_language);

// The sentences, in order, whose numbers (read_written_numbers in
// `language`) are all known. A sentence without numbers stays; one unknown
// number drops the whole sentence. Reuses the list's storage.
std::vector<std::string> keep_sentences_with_known_numbers(std::vector<std::string> sentences,
                                                           const text::NumberSet& known,
                                                           const text::Language& language);

// The text's sentences (cut by the rules of `language`) with known numbers
// only, joined with one space, then through polish_text; "" when nothing
// is left.
std::string prune_unsupported_sentences(const text::NumberSet& known, std::string_view text,
                                        const text::Language& language);

// The texts numbered from offset + 1, those whose number is not removed,
// joined as sentences are (text::join_sentences: no space after a
// full-width mark); "" when none is left. Several lists share one
// numbering through the offset.
std::string join_mapped_strings(const std::unordered_set<uint64_t>& removed, uint64_t offset,
                                const std::vector<std::string>& texts);

// clean_heading, then drop_meta_sentences, then the sentences holding an
// overused phrase dropped (compared lower-cased).
std::string polish_text(std::string_view text);

// The proofreading spacing pass over one text; when it changed the text
// (byte for byte) the text takes the result and `changes` grows by one.
void fix_spacing_counting(const text::Language& language, uint64_t& changes, std::string& text);

// The corrections for text number `counter`, in order, applied with
// apply_correction; `changes` grows by the number applied. The counter
// moves on to the next text whether or not any correction was for this one.
void apply_corrections_counting(std::span<const writing::Correction> corrections, uint64_t& counter,
                                uint64_t& changes, std::string& text);

// Appends a copy of the text to the list the model will see.
void collect_text(std::vector<std::string>& texts, std::string_view text);

// The two endings of the illustrate stage without pictures.
inline constexpr std::string_view kNoPicturesLocalOnly =
    "no pictures: they need a cloud AI, and this job runs only on your computer";
inline constexpr std::string_view kNoPicturesNoOpenAi =
    "no pictures: connect OpenAI under AI Models to get pictures";

// Ends the illustrate stage's progress at 1.0 with the message (one of the
// two above); returns once the report is made.
void report_no_pictures(jobs::StageContext& context, std::string_view message);

}  // namespace quillory::pipeline
