// The one reader of numbers: every comparison of a number the article
// writes with what the video says or shows (the transcript's index, the
// screen text, the facts, the price and fact filters, the removal of
// sentences whose numbers the video never gives, the framing checks) reads
// both sides here and compares values, not spellings: "3.49", "3,49" in a
// comma-decimal language and "three dollars and forty nine cents" are one
// value; so are "2021" and "twenty twenty one".
//
// Two readers share the rules of digits (text/digit_runs.hpp):
// - read_written_numbers reads what a writer wrote, in digits only, in the
//   text's own language: one value per number (the article is checked
//   number by number);
// - NumberSet::add_text gathers every value a text of the material may
//   mean: each reading of its digits, and its number words in the
//   language (text/spoken_numbers.hpp), so that a number is called unknown
//   only when no reading of the transcript, the screen text or the facts
//   gives it.
// A percentage is known also by its hundredth ("50 %" and "0.5"). Values
// are canonical decimals (util/decimal_text.hpp).
//
// normalize_for_match (text/keys.hpp) gives letters and digits in their
// full lower-case form with single spaces between: "It’s 5 o'clock!"
// gives "it s 5 o clock". TextIndex is built once per run of the write
// stage or the fast article from the transcript (numbers_said_in_transcript),
// widened with the numbers read on screen (add_numbers_of_texts), and then
// only read: the number checks ask its numbers, the section repair
// searches its text and maps a found quote back to its segment's start.
// It is never written to a file.
//
// Pure functions and plain values; any thread, as long as a set being read
// is not changed at the same time.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/keys.hpp"
#include "text/language.hpp"

namespace quillory::writing {
struct ArticleSection;
}

namespace quillory::text {

// What a number is: an amount, a decimal, a percentage, a sum of money, an
// ordinal ("21st", "3.", "twenty first") or a year.
enum class NumberKind { plain, decimal, percent, money, ordinal, year };

// One number as a reader reads it.
struct NumberReading {
  std::string value;  // canonical: "12500", "3.49"
  NumberKind kind = NumberKind::plain;
  std::string written;  // as the text writes it: "12 500", "3,49", "٤٥"
  bool operator==(const NumberReading&) const = default;
};

// The numbers a text writes in digits, in order, repeats kept, read as a
// reader of `language` reads them (run_value, text/digit_runs.hpp; a plain
// space groups digits only in a language that groups with spaces). The
// kind, first that fits: a percent sign or the language's word for
// percent after it ("50 %", "50 Prozent"); a currency sign before or
// after it, or a currency's name, symbol or code after it ("$3.49",
// "12 500 Kč"); the language's ordinal in digits ("21st", "am 3. Mai");
// four digits from 1000 to 2999 (a year); a fraction (decimal); else
// plain.
std::vector<NumberReading> read_written_numbers(std::string_view text, const Language& language);

// The numbers a text of no known language writes in digits, in order,
// read by their separators alone (separator_value, text/digit_runs.hpp),
// plain or decimal: two readings of the same price on screen compare so.
std::vector<NumberReading> read_digit_numbers(std::string_view text);

// The values a job's material gives.
class NumberSet {
 public:
  // Every value the text's numbers may mean, read in `language`: each
  // reading of its digits (run_values), its number words
  // (text/spoken_numbers.hpp), and the hundredth of each percentage.
  void add_text(std::string_view text, const Language& language);

  // Whether the number's value is here, or a percentage's hundredth is.
  bool knows(const NumberReading& number) const;
  bool empty() const { return values_.empty(); }
  // The values, sorted by bytes.
  std::vector<std::string> sorted_values() const;

 private:
  std::unordered_set<std::string> values_;
};

// The question a removal of unknown numbers asks of each number.
using NumberCheck = std::function<bool(const NumberReading&)>;

// The numbers of the text (read_written_numbers) that `known` does not
// know, each value once, in order of first appearance.
std::vector<NumberReading> unknown_numbers(std::string_view text, const NumberSet& known,
                                           const Language& language);

// The written forms of the numbers, joined with ", " (for a message).
std::string written_forms(std::span<const NumberReading> numbers);

// Where one transcript segment's words begin in TextIndex::text.
struct SegmentStart {
  uint64_t offset = 0;   // byte offset into `text`
  int64_t start_ms = 0;  // the segment's start in the video
  bool operator==(const SegmentStart&) const = default;
};

struct TextIndex {
  // The normalised segments that are not empty, joined with single spaces.
  std::string text;
  // One entry per segment kept in `text`, in order: offsets rise strictly
  // and the first is 0.
  std::vector<SegmentStart> starts;
  // Every value said in the transcript (digits and number words of its
  // language) and written in the texts added later.
  NumberSet numbers;
};

// Builds a TextIndex one segment at a time, in transcript order. The
// segments are read for numbers as one text, so a number said across a
// segment's end ("it was thirty" | "two days later") is one number.
class TextIndexBuilder {
 public:
  explicit TextIndexBuilder(Language spoken) : spoken_(std::move(spoken)) {}
  // A segment whose normalised text is empty is skipped whole.
  void add_segment(std::string_view text, int64_t start_ms);
  // The index so far; the builder is left empty.
  TextIndex finish();

 private:
  Language spoken_;
  TextIndex index_;
  std::string said_;  // the segments as written, joined with spaces
};

// The index of a transcript spoken in `spoken`: any range of items with
// `text` and `start_ms` (transcript segments), read in order. Every
// comparison of numbers with what was said goes through this one reader.
template <std::ranges::input_range R>
requires requires(std::ranges::range_reference_t<R> item) {
  { item.text } -> std::convertible_to<std::string_view>;
  { item.start_ms } -> std::convertible_to<int64_t>;
}
TextIndex numbers_said_in_transcript(const R& segments, const Language& spoken) {
  TextIndexBuilder builder(spoken);
  for (const auto& segment : segments) builder.add_segment(segment.text, segment.start_ms);
  return builder.finish();
}

// The index with the numbers of every text added (NumberSet::add_text in
// `language`). `text` and `starts` stay as they are.
TextIndex add_numbers_of_texts(TextIndex index, std::span<const std::string> texts,
                               const Language& language);

// Adds the numbers of the sections' blocks (NumberSet::add_text):
// paragraph, heading and quote texts and every list item; figures give
// none.
void add_numbers_of_blocks(NumberSet& numbers, std::span<const writing::ArticleSection> sections,
                           const Language& language);

// A new set holding the numbers of the sections' blocks.
NumberSet number_set_of_texts(std::span<const writing::ArticleSection> sections,
                              const Language& language);

}  // namespace quillory::text
