// The transcript of one stretch of a video as prompt text: the segments that
// start in the stretch, one timed line each, thinned to about a word budget
// by keeping whole segments at a fixed stride; and the single-spaced form of
// a text that the planning steps compare and show.
//
// A word is a maximal run of characters that are not Unicode White_Space
// (U+00A0 splits words, U+200B does not). Times are signed milliseconds.
// Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {

// One selected item of a transcript: its start and its text as stored.
struct TimedLine {
  int64_t start_ms = 0;
  std::string_view text;
};

// The timed lines of `selected` (all of them in range already), every
// stride-th one kept: stride 1 when their words number at most
// `word_budget`, else ceil(words / budget) (a zero budget keeps only the
// first). Each line is "[<start_ms>] " and the text trimmed; lines joined
// with "\n", none after the last; "" when nothing is selected.
std::string thinned_timed_lines(std::span<const TimedLine> selected, uint64_t word_budget);

// The transcript lines of [start_ms, end_ms): the items, in order, whose
// `start_ms` lies in the half-open range (an item starting before it is
// left out whatever its end), thinned as thinned_timed_lines says. Any range
// of items with `start_ms` and `text`.
template <std::ranges::input_range R>
requires requires(std::ranges::range_reference_t<R> item) {
  { item.start_ms } -> std::convertible_to<int64_t>;
  { item.text } -> std::convertible_to<std::string_view>;
}
std::string transcript_text_for_range(const R& items, int64_t start_ms, int64_t end_ms,
                                      uint64_t word_budget) {
  std::vector<TimedLine> selected;
  for (const auto& item : items) {
    if (item.start_ms >= start_ms && item.start_ms < end_ms) {
      selected.push_back({item.start_ms, std::string_view(item.text)});
    }
  }
  return thinned_timed_lines(selected, word_budget);
}

// The first `max_words` words of the text (util::take_words: a piece of a
// script without spaces counts its ICU words) joined with single spaces,
// nothing before the first or after the last.
std::string single_spaced(std::string_view text,
                          std::size_t max_words = std::numeric_limits<std::size_t>::max());

}  // namespace quillory::text
