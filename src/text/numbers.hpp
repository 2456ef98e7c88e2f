// The numbers a job's material is known to contain, and the two text
// functions every quote and number comparison rests on.
//
// normalize_for_match turns a text into lower-case words of letters and
// digits separated by single spaces; extract_numbers lists the numbers a
// text writes in one canonical form (ASCII digits, thousands groupings
// removed, a full stop before a decimal part). Both sides of every
// comparison go through the same two functions.
//
// TextIndex is built once per run of the write stage or the fast article
// from the transcript (numbers_said_in_transcript), widened with the numbers
// read on screen (add_numbers_of_texts), and then only read: the number
// checks ask number_is_known, the section repair searches its text and maps
// a found quote back to its segment's start. It is never written to a file.
//
// Pure functions and plain values; any thread, as long as an index being
// read is not changed at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/keys.hpp"

namespace quillory::writing {
struct ArticleSection;
}

namespace quillory::text {

// Number texts in canonical form; duplicates collapse.
using NumberSet = std::unordered_set<std::string>;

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
  // Every number said in the transcript (digits or English number words)
  // and written in the texts added later.
  NumberSet numbers;
};

// normalize_for_match (text/keys.hpp) gives letters and digits (Unicode
// alphabetic or numeric) in their full lower-case form; every run of other
// characters between two of them becomes one space, and runs at either end
// leave nothing. "It’s 5 o'clock!" gives "it s 5 o clock"; a text without
// letters or digits gives "".

// The numbers written with ASCII digits, in order of appearance, repeats
// kept. A number runs over digits, and over a "." or "," followed by a
// digit. Separators that repeat, or a single one followed by exactly three
// digits, group thousands and are dropped ("1,000" and "1.000" give 1000,
// "3.141" gives 3141); otherwise the last separator is a decimal point
// ("3,5" gives 3.5, "1.234,56" gives 1234.56). Leading zeros stay.
std::vector<std::string> extract_numbers(std::string_view text);

// Which spoken number words count as numbers: English ones in English
// text; in any other language only digits do (its own number words are not
// read).
enum class NumberWords { english, none };

// Builds a TextIndex one segment at a time, in transcript order. Number
// words ("zero" to "nineteen", the tens "twenty" to "ninety") count as their
// value, and a tens word directly followed by a unit word also gives their
// sum, across segment boundaries too: "twenty five" gives 20 and 25.
// "hundred" and "thousand" (or "a hundred", "a thousand") scale the words
// before them, with an "and" allowed after a scale: "one hundred" gives 1
// and 100, "two thousand five hundred" 2, 5, 2000 and 2500, "one hundred
// and twenty three" also 123. A year said in two pairs, the first of 10 to
// 29, also gives the year: "twenty nineteen" 2019, "twenty twenty one" 2020
// and 2021, "nineteen ninety nine" 1990 and 1999, "twenty oh five" 2005.
// With NumberWords::none only digits are read.
class TextIndexBuilder {
 public:
  explicit TextIndexBuilder(NumberWords words = NumberWords::english) : words_(words) {}
  // A segment whose normalised text is empty is skipped whole.
  void add_segment(std::string_view text, int64_t start_ms);
  // The index so far; the builder is left empty.
  TextIndex finish();

 private:
  // A run of number words that "hundred" or "thousand" scaled: its value so
  // far is thousands + group.
  struct ScaledRun {
    bool open = false;       // the last number word belongs to the run
    bool scaled = false;     // it holds "hundred" or "thousand"
    bool after_a = false;    // the word before was "a"
    bool after_and = false;  // the word before was an "and" inside the run
    uint64_t thousands = 0;  // the amount scaled by "thousand"
    uint64_t group = 0;      // the amount after it, below 1000
  };

  // A year said in pairs: the pair before the one being said, when it can
  // head a year (10 to 29), and the one being said.
  struct YearRun {
    uint32_t head = 0;             // the heading pair; 0 when none
    uint32_t pair = 0;             // the pair being said; 0 when none
    bool pair_takes_unit = false;  // it is a tens word that a unit may join
    bool after_oh = false;         // "oh" followed the head ("twenty oh five")
  };

  void add_number_words(std::string_view normalised);
  void add_to_run(std::string_view word, std::optional<uint32_t> value);
  void scale_run(uint64_t scale);
  void close_run();
  void add_to_year(std::string_view word, std::optional<uint32_t> value);

  NumberWords words_;
  TextIndex index_;
  bool previous_was_number_word_ = false;
  uint32_t previous_value_ = 0;
  ScaledRun run_;
  YearRun year_;
};

// The index of a transcript: any range of items with `text` and `start_ms`
// (transcript segments), read in order. Every comparison of numbers with
// what was said goes through this one reader.
template <std::ranges::input_range R>
requires requires(std::ranges::range_reference_t<R> item) {
  { item.text } -> std::convertible_to<std::string_view>;
  { item.start_ms } -> std::convertible_to<int64_t>;
}
TextIndex numbers_said_in_transcript(const R& segments, NumberWords words = NumberWords::english) {
  TextIndexBuilder builder(words);
  for (const auto& segment : segments) builder.add_segment(segment.text, segment.start_ms);
  return builder.finish();
}

// The index with the numbers of every text inserted (digits only; number
// words are not read here). `text` and `starts` stay as they are.
TextIndex add_numbers_of_texts(TextIndex index, std::span<const std::string> texts);

// Whether `number` is in the set as written, or after removing every
// trailing ".0" ("12.0" and "3.0.0" as "12" and "3"; "12.00" stays). False
// for an empty set.
bool number_is_known(const NumberSet& numbers, std::string_view number);
inline bool number_is_known(const TextIndex& index, std::string_view number) {
  return number_is_known(index.numbers, number);
}

// Inserts the numbers of the sections' blocks: paragraph, heading and quote
// texts and every list item; figures give none.
void add_numbers_of_blocks(NumberSet& numbers, std::span<const writing::ArticleSection> sections);

// A new set holding the numbers written in the sections' blocks.
NumberSet number_set_of_texts(std::span<const writing::ArticleSection> sections);

}  // namespace quillory::text
