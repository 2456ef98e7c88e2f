/*
 * Checks the path from caption file text to transcript segments. Timestamps and caption lines are
 * tested alone first, then whole files split into cues, and last the cues merged into segments.
 * parse_captions joins a cue to the segment before it when the texts are equal, while
 * parse_auto_captions compares single lines with those shown recently, because automatic captions
 * repeat lines as they scroll. The cue parser accepts WebVTT and SRT layouts alike and skips
 * blocks it cannot read instead of failing.
 */
#include "media/vtt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "support/comma_locale.hpp"

namespace quillory::media {
namespace vtt_test {

// Two or three parts are accepted, and minutes may exceed 59: 75:00 is 4500000 ms. 01:02:03.004 is
// 3600 + 120 + 3.004 s, so 3723004. Half milliseconds round away from zero, giving 1 for 0.0005 s
// and -1 for -0.0005 s. Only the last part may have a fraction, and NaN there counts as 0. An hour
// count that fits int64_t but overflows as milliseconds stops at the maximum; a number that does
// not fit at all gives no result.
TEST(VttTimestamp, Table) {
  testing::CommaDecimalLocale german;  // times read with "." whatever the locale
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string_view text;
    std::optional<int64_t> ms;
  };
  for (const auto& c : std::to_array<Case>({
           {"00:01.500", 1500},
           {" 00:00:01,500\t", 1500},
           {"01:02:03.004", 3723004},
           {"0:90", 90000},
           {"75:00.000", 4500000},
           {"-1:00", -60000},
           {"+1:+2", 62000},
           {"00:00.0005", 1},
           {"00:00.0015", 2},
           {"0:-0.0005", -1},
           {"0:1e3", 1000000},
           {"0:nan", 0},
           {"1:NaN", 60000},
           {"1:00:00.0005", 3600001},
           {"99999999999999999:00:00", kMax},
           {"00:00:00:01.000", std::nullopt},
           {"01.500", std::nullopt},
           {"", std::nullopt},
           {"a:00", std::nullopt},
           {"1.5:00", std::nullopt},
           {"00:1.5x", std::nullopt},
           {"+-1:00", std::nullopt},
           {"00:", std::nullopt},
           {"999999999999999999999:00", std::nullopt},
       })) {
    SCOPED_TRACE(c.text);
    // Compares optionals, so a time of 0 and no time at all are different results.
    EXPECT_EQ(parse_vtt_timestamp(c.text), c.ms);
  }
}

// Tags go first and entities are decoded after, so &lt;i&gt; ends as a visible <i> and is not
// removed as a tag. &amp; is decoded before &lt;, which turns &amp;lt; into <. A < that is never
// closed drops the rest of the line, and a lone > vanishes. Unknown entities such as &copy; stay
// as they are, and so does &#160;, although &nbsp; becomes a space.
TEST(VttCaptionLine, Cleaning) {
  struct Case {
    std::string_view line;
    std::string_view cleaned;
  };
  for (const auto& c : std::to_array<Case>({
           {"<v Ana><i>Hello</i>   <b>there</b></v>", "Hello there"},
           {"we<00:00:01.200><c> said</c><00:00:01.500><c> so</c>", "we said so"},
           {"a > b", "a b"},
           {"if a < b then", "if a"},
           {"Tom &amp; Jerry &quot;live&quot; &#39;now&#39;", "Tom & Jerry \"live\" 'now'"},
           {"&amp;lt;", "<"},
           {"&lt;i&gt;shown&lt;/i&gt;", "<i>shown</i>"},
           {"a&nbsp;&nbsp;b &#160; c &copy;", "a b &#160; c &copy;"},
           {"<c.yellow></c>", ""},
           {"\u00a0 spaced\u2003out \t", "spaced out"},
       })) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clean_caption_line(c.line), c.cleaned);
  }
}

using Cues = std::vector<CaptionCue>;

// A cue runs from its timing line to a blank line or the end of the text. A line with only a space
// also ends it, so the words after it belong to no cue. A timing line inside a cue is plain text,
// and cleaning removes its >, leaving "--". Cues without text after cleaning are dropped, and an
// end before the start is kept.
TEST(VttCues, FileLayouts) {
  struct Case {
    std::string_view name;
    std::string_view text;
    Cues cues;
  };
  for (const auto& c : std::to_array<Case>({
           {"empty", "", {}},
           {"header only", "WEBVTT\nKind: captions\nLanguage: en\n", {}},
           {"vtt with settings and crlf",
            "WEBVTT\r\n\r\nNOTE a comment\r\n\r\n1\r\n00:01.500 --> 00:04.000 align:start "
            "position:0%\r\nHello\r\n  world  \r\n\r\n00:00:05.000 --> 00:00:06.000\r\nAgain",
            {{1500, 4000, {"Hello", "world"}}, {5000, 6000, {"Again"}}}},
           {"srt layout",
            "1\n00:00:01,500 --> 00:00:04,000\nOne\n\n2\n00:00:04,000 --> 00:00:05,000\nTwo\n",
            {{1500, 4000, {"One"}}, {4000, 5000, {"Two"}}}},
           {"no spaces around the arrow", "00:01.000-->00:02.000\nx\n", {{1000, 2000, {"x"}}}},
           {"bad timing lines skip their text",
            "00:01.000 -->\nlost\n\n00:00:00:01.000 --> 00:02.000\nlost too\n\n"
            "00:03.000 --> 00:04.000\nkept\n",
            {{3000, 4000, {"kept"}}}},
           {"a space-only line closes the cue at once",
            "00:01.000 --> 00:02.000\n \nskipped words\n\n00:03.000 --> 00:04.000\nnext\n",
            {{3000, 4000, {"next"}}}},
           {"a timing line inside cue text is text",
            "00:01.000 --> 00:02.000\nfirst\n00:02.000 --> 00:03.000\nsecond\n",
            {{1000, 2000, {"first", "00:02.000 -- 00:03.000", "second"}}}},
           {"tag-only lines vanish, empty cues are dropped",
            "00:01.000 --> 00:02.000\n<c></c>\n\n00:02.000 --> 00:03.000\n<i></i>\nword\n",
            {{2000, 3000, {"word"}}}},
           {"times as written",
            "00:05.000 --> 00:01.000\nbackwards\n\r\n",
            {{5000, 1000, {"backwards"}}}},
           {"lone carriage return stays in the line",
            "00:01.000 --> 00:02.000\na\rb\n",
            {{1000, 2000, {"a b"}}}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_webvtt_captions(c.text), c.cues);
  }
}

using Segments = std::vector<Segment>;

// Only the segment directly before is compared, on cleaned text with its lines joined by a space.
// The second cue ends at 2500, inside the first, so the end stays 3000. "Same words" at 5000 is a
// new segment because "Other" lies between. The last two cues merge into 7000 to 10000.
TEST(VttSegments, HumanCaptionsMergeRepeatsOfTheLastSegment) {
  constexpr std::string_view kText =
      "WEBVTT\n\n00:01.000 --> 00:03.000\nSame <i>words</i>\n\n"
      "00:02.000 --> 00:02.500\nSame\nwords\n\n"
      "00:04.000 --> 00:05.000\nOther\n\n"
      "00:05.000 --> 00:06.000\nSame words\n\n"
      "00:07.000 --> 00:09.000\nOther\n\n"
      "00:08.000 --> 00:10.000\nOther\n";
  EXPECT_EQ(parse_captions(kText), (Segments{{1000, 3000, "Same words", {}},
                                             {4000, 5000, "Other", {}},
                                             {5000, 6000, "Same words", {}},
                                             {7000, 10000, "Other", {}}}));
  EXPECT_EQ(parse_captions("WEBVTT\n"), Segments{});
}

TEST(VttSegments, AutomaticCaptionsKeepEachRollingLineOnce) {
  // The shape automatic captions have: each line shown again in the next
  // cue with its inline word times removed, between short bridging cues.
  constexpr std::string_view kText =
      "WEBVTT\nKind: captions\nLanguage: en\n\n"
      "00:00:02.720 --> 00:00:02.730 align:start position:0%\nA\n\n"
      "00:00:02.730 --> 00:00:05.269 align:start position:0%\nA\n"
      "B<00:00:03.000><c> more</c>\n\n"
      "00:00:05.269 --> 00:00:05.279 align:start position:0%\nB more\n\n";
  // The first cue adds A. The second shows A again, so only "B more" is new, starting at 2730. The
  // third has nothing new and moves that segment's end from 5269 to 5279. The repeat is recognised
  // because lines are compared after their tags are removed.
  EXPECT_EQ(parse_auto_captions(kText),
            (Segments{{2720, 2730, "A", {}}, {2730, 5279, "B more", {}}}));
  // Two equal lines of one cue are both new when neither was shown before.
  EXPECT_EQ(parse_auto_captions("00:01.000 --> 00:02.000\nx\nx\n"),
            (Segments{{1000, 2000, "x x", {}}}));
}

TEST(VttSegments, AutomaticCaptionsForgetLinesAfterFourNewerOnes) {
  std::string text;
  int second = 0;
  // Appends a one-second cue that starts where the one before ended, so the order of the calls
  // below sets the times: the first covers 0 to 1 s and the sixth 5 to 6 s.
  auto cue = [&](std::string_view lines) {
    text += "00:0" + std::to_string(second) + ".000 --> 00:0" + std::to_string(second + 1) +
            ".000\n" + std::string(lines) + "\n\n";
    ++second;
  };
  cue("A");        // 0-1 new A          window A
  cue("A\nB\nC");  // 1-2 new B C        window A B C
  cue("C");        // 2-3 nothing new: B's segment ends at 3
  cue("D\nE");     // 3-4 new D E        window B C D E
  // D and E made six lines of history out of five distinct ones, and only the newest four distinct
  // lines stay, which pushed A out.
  cue("A");        // 4-5 A is new again window C D E A
  cue("E");        // 5-6 nothing new: A's segment ends at 6
  // Six cues give four segments, as the third and the sixth only extend the one before them.
  // Without the limit of four, A would still be known at 4 s and the last segment would not exist.
  EXPECT_EQ(parse_auto_captions(text), (Segments{{0, 1000, "A", {}},
                                                 {1000, 3000, "B C", {}},
                                                 {3000, 4000, "D E", {}},
                                                 {4000, 6000, "A", {}}}));
  // A cue with nothing new before any segment changes nothing.
  EXPECT_EQ(parse_auto_captions(""), Segments{});
}

}  // namespace vtt_test
}  // namespace quillory::media
