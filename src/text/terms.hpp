// Terms that the screen shows and the passes that bring written text and
// transcript lines in line with them: cutting visible texts into terms,
// picking rare capitalised phrases that nobody says, rewriting a near miss
// of a term to the term, respelling single near-miss words, and taking only
// the on-screen corrections of a model's transcript fix.
//
// The key of a text is its compact_match_key (keys.hpp): its alphanumeric
// characters lower-cased, nothing else ('Flow-Base 2' gives "flowbase2"). Lengths count characters.
// White space is White_Space; lower-casing is the full root-locale mapping. Pure functions; any
// thread.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/sentences.hpp"

namespace quillory::text {

// Two or three lower-cased words.
using Phrase = std::vector<std::string>;

// A frame's time and its visible text, as accept_fixed_line reads them.
struct TimedText {
  int64_t timestamp_ms = 0;
  std::string_view text;
};

// Words of a model's transcript correction that are never taken.
extern const std::array<std::string_view, 99> kFixStopWords;

// The pieces of the texts between ",", ".", ";", "|" and line feeds that
// hold two to four words made only of letters, "-" and "'", with at least
// ten letters: their words joined with single spaces, each term once, in
// the order first found. 'Flowbase Cloud Editor, pricing' gives
// 'Flowbase Cloud Editor'.
std::vector<std::string> split_terms(const std::vector<std::string>& texts);

// Runs of two or three capitalised words (each said fewer than twice in its
// text) that at most max(2, n / 8) of the n texts hold and whose words the
// ignore set does not hold; only texts with more than two such phrases
// contribute, all their surviving phrases in order.
std::vector<Phrase> distinct_terms_of_texts(const std::vector<std::string>& texts,
                                            const WordSet& ignore);

// For each term absent from the text (case-insensitively): the window of
// consecutive words (size max(2, w - 1) to w + 1 for a term of w words, no
// punctuation inside) whose key is nearest to the term's key, with the same
// first three characters, at least eight characters and at most one edit
// per five characters, becomes the term in the window's leading case. At
// most one rewrite per term. 'we open Flowbace Editor today' with
// 'Flowbase Editor' gives 'we open Flowbase Editor today'.
std::string align_terms_with_screen(std::string_view text, const std::vector<std::string>& terms);

// Every run of letters of the text through respell_near_miss_word; digits
// and other characters separate words and stay ('Flowbace3' is 'Flowbace'
// then '3').
std::string respell_near_miss_words(std::string_view text, const std::vector<std::string>& terms,
                                    const WordSet& first_known, const WordSet& second_known);

// The transcript line "[ms] words" with those words of the corrected line
// taken that are near misses of a word (four or more characters) shown on
// a frame within 15,000 ms of the line's time: same first character, at
// most max(1, longer length / 3) edits, at least three characters, not a
// stop word. Written in the transcript word's leading case; the line's own
// white space stays. A line without a readable "[n]" or whose corrected
// line has another number of words comes back unchanged.
std::string accept_fixed_line(std::string_view line, std::string_view corrected,
                              std::span<const TimedText> frames);

// The same over frame records: any range of items with `timestamp_ms` and
// an optional `visible_text`; frames without one are left out.
template <std::ranges::input_range R>
requires requires(std::ranges::range_reference_t<R> frame) {
  { frame.timestamp_ms } -> std::convertible_to<int64_t>;
  { frame.visible_text.has_value() } -> std::convertible_to<bool>;
  { *frame.visible_text } -> std::convertible_to<std::string_view>;
}
std::string accept_fixed_line(std::string_view line, std::string_view corrected, const R& frames) {
  std::vector<TimedText> shown;
  for (const auto& frame : frames) {
    if (frame.visible_text.has_value()) shown.push_back({frame.timestamp_ms, *frame.visible_text});
  }
  return accept_fixed_line(line, corrected, std::span<const TimedText>(shown));
}

}  // namespace quillory::text
