/*
 * Fills lines greedily: break opportunities are walked in text order, the furthest one that fits
 * is kept in fit_, and the line is closed there once the next one does not fit. A piece too wide
 * even at the start of a line is cut at grapheme cluster ends instead. start_ marks where the open
 * line begins, and every width is measured from it.
 */
#include "export/pdf/line_breaker.hpp"

#include <algorithm>
#include <optional>

#include "export/pdf/paragraph.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports::pdf {
namespace {

class Breaker {
 public:
  Breaker(const Paragraph& paragraph, double width)
      : paragraph_(paragraph),
        width_(width),
        graphemes_(util::unicode::grapheme_ends(paragraph.text())) {}

  std::vector<LineRange> take() {
    const auto opportunities = util::unicode::line_break_offsets(paragraph_.text());
    for (std::size_t i = 0; i < opportunities.size();) {
      const std::size_t at = opportunities[i];
      if (fits(at)) {
        fit_ = at;
        ++i;
      } else if (fit_) {
        // i stays, so the same opportunity is measured again from the new start_. With pieces 40,
        // 30 and 50 wide and a width of 80, the line ends after 70 and the third piece opens the
        // next one.
        end_line(*fit_);
      } else {
        cut(at);
        // Set even when one cluster wider than the line is left, so the loop moves on.
        fit_ = at;
        ++i;
      }
    }
    if (fit_) end_line(*fit_);
    return std::move(lines_);
  }

 private:
  bool fits(std::size_t end) const {
    return paragraph_.width(start_, paragraph_.trim_end(start_, end)) <= width_;
  }

  void end_line(std::size_t at) {
    const std::size_t end = paragraph_.trim_end(start_, at);
    // A stretch of spaces alone makes no line, yet start_ still moves past it.
    if (end > start_) lines_.push_back({start_, end});
    start_ = at;
    fit_.reset();
  }

  // [start_, end) alone is too wide: whole lines of grapheme clusters, at
  // least one each, until what is left fits.
  void cut(std::size_t end) {
    auto g = std::ranges::upper_bound(graphemes_, start_);
    // Stopping before end leaves the last part open for the text that follows.
    while (!fits(end) && g != graphemes_.end() && *g < end) {
      std::size_t last = *g;
      for (++g; g != graphemes_.end() && *g < end && fits_piece(*g); ++g) last = *g;
      lines_.push_back({start_, last});
      start_ = last;
      g = std::ranges::upper_bound(graphemes_, start_);
    }
  }

  bool fits_piece(std::size_t end) const { return paragraph_.width(start_, end) <= width_; }

  const Paragraph& paragraph_;
  double width_;
  std::vector<std::size_t> graphemes_;
  std::vector<LineRange> lines_;
  std::size_t start_ = 0;
  std::optional<std::size_t> fit_;  // the furthest break that fits on the current line
};

}  // namespace

std::vector<LineRange> break_lines(const Paragraph& paragraph, double width_mm) {
  if (paragraph.empty()) return {};
  return Breaker(paragraph, width_mm).take();
}

}  // namespace quillory::exports::pdf
