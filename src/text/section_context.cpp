/*
 * Collects what a model is told about one section. section_context widens the outline range once
 * and uses the same bounds for the transcript and the screen texts, while the word budget comes
 * from the range as it stands. previous_sections_tail and blocks_prompt_text flatten blocks that
 * are already written. Inputs are walked in the order given and never sorted, so the callers'
 * order is the order of the output.
 */
#include "text/section_context.hpp"

#include <algorithm>
#include <limits>

#include "text/strings.hpp"
#include "text/term_context.hpp"
#include "text/transcript_range.hpp"
#include "text/word_tests.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr int64_t kAroundMs = 10'000;
constexpr uint32_t kMinBudget = 90;
constexpr std::size_t kScreenTextChars = 500;
constexpr std::size_t kTailChars = 3000;

// The cap is applied last, so it beats the floor: 30 spoken words double to 60 and rise to 90, but
// with words_per_section at 80 the result is 80. std::clamp would not do here, as its behaviour is
// undefined when the upper bound lies below the lower one.
uint32_t budget_of(uint64_t spoken_words, uint32_t words_per_section) {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // The size is tested before doubling, so neither the product nor the narrowing cast can wrap;
  // larger counts settle at the uint32_t maximum.
  const auto d = static_cast<uint32_t>(spoken_words > kMax / 2 ? kMax : 2 * spoken_words);
  return std::min(std::max(d, kMinBudget), words_per_section);
}

}  // namespace

uint64_t section_spoken_words(std::span<const media::Segment> segments,
                              const writing::OutlineSection& section) {
  uint64_t words = 0;
  for (const media::Segment& segment : segments) {
    // The end is exclusive, so a segment starting exactly where two adjoining sections meet counts
    // for the later one alone.
    if (segment.start_ms >= section.start_ms && segment.start_ms < section.end_ms) {
      words += util::count_words(segment.text);
    }
  }
  return words;
}

SectionContext section_context(const writing::OutlineSection& section,
                               std::span<const media::FrameRecord> frames,
                               std::span<const media::Segment> segments, uint64_t transcript_budget,
                               uint32_t words_per_section) {
  const int64_t from = shift_ms(section.start_ms, -kAroundMs);
  const int64_t to = shift_ms(section.end_ms, kAroundMs);
  ScreenTexts screen = screen_text_for_range(frames, from, to);
  return SectionContext{
      .transcript =
          transcript_text_for_range(segments, std::max<int64_t>(0, from), to, transcript_budget),
      .screen_text = std::move(screen.screen_text),
      .screen_lines = std::move(screen.screen_lines),
      .frame_ids = section.frame_ids,
      .budget = budget_of(section_spoken_words(segments, section), words_per_section),
  };
}

ScreenTexts screen_text_for_range(std::span<const media::FrameRecord> frames, int64_t from_ms,
                                  int64_t to_ms) {
  std::vector<std::string> distinct;
  std::vector<std::string> lines;
  for (const media::FrameRecord& frame : frames) {
    // Both ends are inclusive here, unlike the half-open test for spoken words.
    if (frame.timestamp_ms < from_ms || frame.timestamp_ms > to_ms) continue;
    const std::string_view visible =
        frame.visible_text ? std::string_view(*frame.visible_text) : std::string_view();
    // Trimming only decides whether the text is blank. The untrimmed text is compared and stored,
    // so "Save" and "Save " count as two. The linear search keeps first-seen order.
    if (!unicode::trim(visible).empty() && std::ranges::find(distinct, visible) == distinct.end()) {
      distinct.emplace_back(visible);
    }
    std::string line = "- " + frame.caption.value_or("");
    if (!visible.empty()) line.append(" [text on screen: ").append(visible).append("]");
    lines.push_back(std::move(line));
  }
  // The cut comes after the join, so separators count towards the 500 and the last text may end
  // midway. The lines are not cut.
  return {util::take_chars(join_strings(distinct, " | "), kScreenTextChars),
          join_strings(lines, "\n")};
}

std::string previous_sections_tail(std::span<const writing::ArticleSection> sections) {
  std::vector<std::string> pieces;
  for (const writing::ArticleSection& section : sections) {
    for (const writing::Block& block : section.blocks) {
      if (const auto* p = std::get_if<writing::Paragraph>(&block)) pieces.push_back(p->text);
      if (const auto* l = std::get_if<writing::List>(&block)) {
        pieces.push_back(join_strings(l->items, " "));
      }
    }
  }
  // Cutting from the front keeps the text closest to the section that comes next.
  return util::last_chars(join_strings(pieces, " "), kTailChars);
}

std::string blocks_prompt_text(std::span<const writing::Block> blocks) {
  std::vector<std::string> rendered;
  for (const writing::Block& block : blocks) {
    if (std::optional<std::string> text = block_prompt_text(block)) {
      rendered.push_back(std::move(*text));
    }
  }
  return join_strings(rendered, "\n");
}

}  // namespace quillory::text
