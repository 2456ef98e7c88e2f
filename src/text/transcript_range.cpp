#include "text/transcript_range.hpp"

#include <fmt/format.h>

#include <cmath>

#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// ceil(words / budget) in double precision; saturates, so a zero budget
// (an infinite ratio) leaves only the first item.
uint64_t stride_for(uint64_t words, uint64_t word_budget) {
  if (words <= word_budget) return 1;
  const double stride = std::ceil(static_cast<double>(words) / static_cast<double>(word_budget));
  // 2^64 is exact as a double; anything at or beyond it saturates.
  if (!(stride < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(stride);
}

}  // namespace

std::string thinned_timed_lines(std::span<const TimedLine> selected, uint64_t word_budget) {
  uint64_t words = 0;
  for (const TimedLine& item : selected) words += util::count_words(item.text);
  const uint64_t stride = stride_for(words, word_budget);
  std::string out;
  for (std::size_t i = 0; i < selected.size();) {
    if (!out.empty()) out += '\n';
    out += fmt::format("[{}] {}", selected[i].start_ms, unicode::trim(selected[i].text));
    if (selected.size() - i <= stride) break;
    i += static_cast<std::size_t>(stride);
  }
  return out;
}

std::string single_spaced(std::string_view text, std::size_t max_words) {
  return util::take_words(text, max_words);
}

}  // namespace quillory::text
