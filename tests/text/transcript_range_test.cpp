/*
 * Checks how transcript segments become timestamped lines for a time range under a word budget.
 * The range picks segments by start time, then a stride thins whole segments when their words
 * exceed the budget, so no line is ever cut short. single_spaced is tested beside it for the same
 * Unicode view of white space.
 */
#include "text/transcript_range.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "media/transcript.hpp"

namespace quillory::text {
namespace transcript_range_test {

using Segments = std::vector<media::Segment>;

// Segments last 500 ms, so the one at 900 runs to 1400, past the start of the range at 1000, and
// is still left out.
media::Segment segment(int64_t start_ms, std::string text) {
  return {start_ms, start_ms + 500, std::move(text), {}};
}

TEST(TranscriptTextForRange, HalfOpenRangeByStartOnly) {
  const Segments segments = {
      segment(900, "before, running into the range"), segment(1000, "  at the start \t"),
      segment(125'400, "\u00a0later line\u00a0"), segment(200'000, "at the end")};
  // The start at 1000 is in and the one at 200,000 is out. Trimming also removes the no-break
  // spaces.
  EXPECT_EQ(transcript_text_for_range(segments, 1000, 200'000, 3500),
            "[1000] at the start\n[125400] later line");
  EXPECT_EQ(transcript_text_for_range(segments, 200'001, 300'000, 3500), "");
  EXPECT_EQ(transcript_text_for_range(Segments{}, 0, 1, 3500), "");
}

TEST(TranscriptTextForRange, ThinsWholeSegmentsByStride) {
  // 7001 words over 1001 segments: stride ceil(7001 / 3500) = 3.
  Segments segments;
  for (int i = 0; i < 1000; ++i) segments.push_back(segment(i, "a b c d e f g"));
  // The extra "z" lifts the total from 7000 to 7001 words, which moves the stride from 2 to 3. Its
  // index 1000 is not a multiple of 3, so it is not in the result.
  segments.push_back(segment(1000, "z"));
  const std::string text = transcript_text_for_range(segments, 0, 2000, 3500);
  std::vector<std::string> expected;
  for (int i = 0; i <= 1000; i += 3) expected.push_back(fmt::format("[{}] a b c d e f g", i));
  EXPECT_EQ(text, fmt::format("{}", fmt::join(expected, "\n")));

  // A budget of 0 must not divide by zero, and the first segment still comes through.
  EXPECT_EQ(transcript_text_for_range(segments, 0, 2000, 0), "[0] a b c d e f g");
  // Three segments of seven words are exactly 21, so nothing is thinned.
  EXPECT_EQ(transcript_text_for_range(segments, 0, 3, 21),
            "[0] a b c d e f g\n[1] a b c d e f g\n"
            "[2] a b c d e f g");
}

TEST(TranscriptTextForRange, WordsSplitAtUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view name, first;
    std::string out;
  };
  // Two segments and a budget of 2: the second stays only when the first is
  // one word.
  for (const auto& c : std::to_array<Case>({
           {"no-break space splits", "a\u00a0b", "[0] a\u00a0b"},
           {"zero-width space does not", "a\u200bb", "[0] a\u200bb\n[1] c"},
       })) {
    SCOPED_TRACE(c.name);
    const Segments segments = {segment(0, std::string(c.first)), segment(1, "c")};
    EXPECT_EQ(transcript_text_for_range(segments, 0, 10, 2), c.out);
  }
}

TEST(SingleSpaced, WordsJoinedWithOneSpace) {
  EXPECT_EQ(single_spaced("  Two \u3000  words\n"), "Two words");
  EXPECT_EQ(single_spaced(" \t "), "");
  // The second argument limits the number of words, not of characters.
  EXPECT_EQ(single_spaced("one two three", 2), "one two");
  EXPECT_EQ(single_spaced("one two", 0), "");
}

}  // namespace transcript_range_test
}  // namespace quillory::text
