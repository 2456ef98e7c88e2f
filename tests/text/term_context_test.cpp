/*
 * Checks how on-screen text and speech become a term context and how that context then respells
 * article text. collect_screen_terms reads frames and segments into word sets and timed terms,
 * set_term_names adds people's names, and align_section_terms uses the terms shown near a
 * section's time range. The range helpers beside them select raw texts by time. Times are
 * milliseconds, and most of the expected values sit exactly on a limit or one millisecond past it.
 */
#include "text/term_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace term_context_test {

using media::FrameRecord;
using media::Segment;
using Texts = std::vector<std::string>;

FrameRecord frame(int64_t ms, std::optional<std::string> visible) {
  FrameRecord f;
  f.id = "f" + std::to_string(ms);
  f.timestamp_ms = ms;
  f.visible_text = std::move(visible);
  return f;
}

Segment segment(int64_t start, int64_t end, std::string text) {
  return Segment{start, end, std::move(text), {}};
}

TEST(CollectScreenTerms, WordsTermsAndTimes) {
  // The frames at 2000 and 3000 have no text or empty text, and nothing from them may reach the
  // context.
  const std::vector<FrameRecord> frames{
      frame(1000, "Workspace Settings | Settings2, Billing-Profile"),
      frame(2000, std::nullopt),
      frame(3000, ""),
      frame(4000, "Export Reports; Workspace"),
  };
  const std::vector<Segment> segments{segment(0, 900, "Open the Caf\u00e9 menu, 2x faster")};
  const TermContext c = collect_screen_terms(frames, segments);

  // Words are lowercased runs of letters: "2x" gives "x", while the accented letter stays inside
  // its word.
  EXPECT_EQ(c.transcript_words, (WordSet{"open", "the", "caf\u00e9", "menu", "x", "faster"}));
  EXPECT_EQ(c.screen_words,
            (WordSet{"workspace", "settings", "billing", "profile", "export", "reports"}));
  // Letter runs: "Settings2" gives "Settings", "Billing-Profile" two words.
  EXPECT_EQ(c.proper_terms, (Texts{"Billing", "Profile", "Reports", "Settings", "Workspace"}));
  // A timed term carries the time of its frame. Neither "Settings2", which has a digit, nor the
  // single words "Billing-Profile" and "Workspace" give one.
  EXPECT_EQ(c.timed_terms,
            (std::vector<TimedTerm>{{1000, "Workspace Settings"}, {4000, "Export Reports"}}));
  EXPECT_TRUE(c.names.empty());

  // The names arrive in a second step, and the returned context must still hold the terms
  // collected before.
  const TermContext named = set_term_names(c, {{"Anna", "Berg"}});
  EXPECT_EQ(named.names, (NameLists{{"Anna", "Berg"}}));
  EXPECT_EQ(named.proper_terms, c.proper_terms);
}

TEST(CollectScreenTerms, NoFramesNoSegments) {
  const TermContext c = collect_screen_terms({}, {});
  EXPECT_TRUE(c.phrases.empty());
  EXPECT_TRUE(c.proper_terms.empty());
  EXPECT_TRUE(c.timed_terms.empty());
  EXPECT_TRUE(c.screen_words.empty());
  EXPECT_TRUE(c.transcript_words.empty());
}

TEST(ScreenTexts, FramesWithTextInOrderInclusiveRange) {
  const std::vector<FrameRecord> frames{frame(999, "before"),      frame(1000, "first"),
                                        frame(1500, std::nullopt), frame(1700, ""),
                                        frame(2000, "last"),       frame(2001, "after")};
  // A frame without text is skipped, but one with an empty string still yields an entry, so the
  // result can hold blanks.
  EXPECT_EQ(collect_frame_screen_texts(frames), (Texts{"before", "first", "", "last", "after"}));
  // Both ends count: the frames at 1000 and 2000 are in, those at 999 and 2001 are out.
  EXPECT_EQ(screen_texts_in_range(frames, 1000, 2000), (Texts{"first", "", "last"}));
  EXPECT_TRUE(screen_texts_in_range(frames, 3000, 4000).empty());
}

TEST(SegmentTextsInRange, OverlapInclusiveTrimmed) {
  // Touching the range is enough: a segment that ends at 1000 or starts at 2000 is taken whole,
  // one that ends at 999 or starts at 2001 is not.
  const std::vector<Segment> segments{
      segment(0, 999, "ends before"),      segment(0, 1000, " ends at from "),
      segment(1200, 1300, "\tinside\n"),   segment(2000, 2500, "starts at to"),
      segment(2001, 3000, "starts after"),
  };
  EXPECT_EQ(segment_texts_in_range(segments, 1000, 2000),
            (Texts{"ends at from", "inside", "starts at to"}));
}

TEST(AlignSectionTerms, TermsWithinFifteenSecondsOfTheRange) {
  const std::vector<FrameRecord> frames{frame(5000, "Flowbase Editor")};
  const TermContext c = collect_screen_terms(frames, {});
  const std::string text = "we open Flowbace Editor today";
  struct Case {
    int64_t from, to;
    std::string_view out;
  };
  // The only term was on screen at 5000. A range from 20,000 is 15,000 away and still uses it, one
  // from 20,001 does not. On the other side a range that ends at -10,000 reaches it and one that
  // ends at -10,001 misses it.
  for (const auto& k : std::to_array<Case>({
           {20000, 30000, "we open Flowbase Editor today"},    // 15,000 before from
           {20001, 30000, "we open Flowbace Editor today"},    // no term near: unchanged
           {-20000, -10000, "we open Flowbase Editor today"},  // 15,000 after to
           {-20000, -10001, "we open Flowbace Editor today"},
       })) {
    SCOPED_TRACE(k.from);
    EXPECT_EQ(align_section_terms(c, text, k.from, k.to), k.out);
  }
  // Ranges at the ends of the time scale do not overflow.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Widening this range by 15,000 at either end would leave int64_t, so the reach must be limited
  // or compared another way. The term at 5000 lies inside and still applies.
  EXPECT_EQ(align_section_terms(c, text, kMin, kMax), "we open Flowbase Editor today");
}

}  // namespace term_context_test
}  // namespace quillory::text
