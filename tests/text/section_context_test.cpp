/*
 * Checks what is gathered around one outline section before it is written: a word budget, a
 * transcript, the texts on screen, and the end of the sections already done. Most of the rows sit
 * exactly on a time or length limit. Watch the different edges: spoken words count by where a
 * segment starts, the transcript takes overlapping segments, and frames are taken from a wider
 * range with both ends included.
 */
#include "text/section_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/unicode.hpp"

namespace quillory::text {
namespace section_context_test {

using media::FrameRecord;
using media::Segment;

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i == 0 ? "w" : " w";
  return out;
}

// Caption and visible text are optional because an unset one and a blank one take different paths
// in the screen lines.
FrameRecord frame(int64_t ms, std::optional<std::string> caption,
                  std::optional<std::string> visible) {
  FrameRecord f;
  f.id = "f" + std::to_string(ms);
  f.timestamp_ms = ms;
  f.caption = std::move(caption);
  f.visible_text = std::move(visible);
  return f;
}

// The frame ids are fixed and match no frame in these tests; they are only expected to come
// through unchanged.
writing::OutlineSection outline_section(int64_t start, int64_t end) {
  writing::OutlineSection s;
  s.id = "s1";
  s.start_ms = start;
  s.end_ms = end;
  s.frame_ids = {"f1", "f2"};
  return s;
}

// The rows fit min(per_section, max(90, twice the spoken words)). So 30 words give 60, raised to
// 90; 200 words give 400, cut to 300 by the smaller allowance; and an allowance of 60 wins over
// the 90. A segment counts if it starts in the section: 119,999 is in, 120,000 is out.
TEST(SectionContext, Budget) {
  const writing::OutlineSection section = outline_section(60'000, 120'000);
  struct Case {
    std::string_view name;
    std::vector<Segment> segments;
    uint32_t per_section, budget;
  };
  for (const auto& c : std::to_array<Case>({
           {"none in range", {{120'000, 130'000, words(200), {}}}, 400, 90},
           {"none in range, small allowance", {}, 60, 60},
           {"30 words", {{60'000, 70'000, words(30), {}}}, 400, 90},
           {"200 words",
            {{60'000, 70'000, words(120), {}}, {119'999, 125'000, words(80), {}}},
            300,
            300},
           {"200 words, large allowance",
            {{60'000, 70'000, words(120), {}}, {119'999, 125'000, words(80), {}}},
            500,
            400},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(section_context(section, {}, c.segments, 4500, c.per_section).budget, c.budget);
  }
}

// The first segment starts 1 ms before the section, so its words are not counted as spoken and the
// budget stays at 90, yet it overlaps and is printed with its start time. The other two only touch
// 50,000 and 130,000, the section widened by 10,000 ms on each side, and touching is not enough.
TEST(SectionContext, OverlappingSegmentIsTranscriptButNotSpoken) {
  const writing::OutlineSection section = outline_section(60'000, 120'000);
  const std::vector<Segment> segments{{59'999, 70'000, "started just before", {}},
                                      {49'999, 50'000, "too early", {}},
                                      {130'000, 131'000, "  at the widened end ", {}}};
  const SectionContext c = section_context(section, {}, segments, 4500, 400);
  EXPECT_EQ(section_spoken_words(segments, section), 0u);
  EXPECT_EQ(c.budget, 90u);
  EXPECT_EQ(c.transcript, "[59999] started just before");
  EXPECT_EQ(c.frame_ids, section.frame_ids);
}

// Unlike segments, frames exactly at 50,000 and 130,000 are in.
TEST(SectionContext, ScreenTextsAroundTheSection) {
  const writing::OutlineSection section = outline_section(60'000, 120'000);
  const std::vector<FrameRecord> frames{
      frame(49'999, "early", "too early"),        frame(50'000, "Login page", "Sign in"),
      frame(90'000, std::nullopt, "Sign in"),     frame(100'000, "Blank", "   "),
      frame(110'000, std::nullopt, std::nullopt), frame(130'000, "End", "Pricing"),
      frame(130'001, "late", "too late")};
  const SectionContext c = section_context(section, frames, {}, 4500, 400);
  // The joined text skips unset and blank texts and has Sign in once, although two frames show it.
  // The lines below keep one entry for each of the five frames in range, repeats and blanks
  // included.
  EXPECT_EQ(c.screen_text, "Sign in | Pricing");
  EXPECT_EQ(c.screen_lines,
            "- Login page [text on screen: Sign in]\n"
            "-  [text on screen: Sign in]\n"  // no caption: "- " then " [text…"
            "- Blank [text on screen:    ]\n"
            "- \n"
            "- End [text on screen: Pricing]");
}

TEST(ScreenTextForRange, CutsAtFiveHundredCharacters) {
  // 498 characters, then " | " and a second text: the cut falls in the separator.
  const std::string first(498, 'a');
  const std::vector<FrameRecord> frames{frame(0, std::nullopt, first),
                                        frame(1, std::nullopt, "second")};
  // 498 letters plus a space and the bar make 500, so the cut text is not trimmed back to the last
  // whole entry.
  EXPECT_EQ(screen_text_for_range(frames, 0, 1).screen_text, first + " |");
  // Characters, not bytes: 600 two-byte characters keep 500.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\u00e9";
  const std::string cut =
      screen_text_for_range(std::vector{frame(0, std::nullopt, wide)}, 0, 0).screen_text;
  EXPECT_EQ(util::unicode::char_count(cut), 500u);
  EXPECT_EQ(cut.size(), 1000u);
  EXPECT_EQ(screen_text_for_range({}, 0, 0), ScreenTexts{});
}

// Headings, quotes and figures give nothing, and a section made of just those leaves no extra
// space between its neighbours.
TEST(PreviousSectionsTail, ParagraphsAndListsLastThreeThousandCharacters) {
  writing::ArticleSection one;
  one.blocks = {writing::Heading{3, "Skip"}, writing::Paragraph{"First text."},
                writing::List{{"a", "b"}}, writing::Quote{"Skip quote.", 5},
                writing::Figure{"f1", "Skip caption.", "Skip"}};
  writing::ArticleSection two;
  two.blocks = {writing::Paragraph{"Second."}};
  writing::ArticleSection media_only;
  media_only.blocks = {writing::Quote{"Quote.", 1}, writing::Figure{"f2", "Cap.", "Alt"}};
  EXPECT_EQ(previous_sections_tail(std::vector{one, media_only, two}), "First text. a b Second.");
  EXPECT_EQ(previous_sections_tail(std::vector{media_only}), "");
  EXPECT_EQ(previous_sections_tail({}), "");

  // 5,000 three-byte characters: the last 3,000, cut on a character boundary.
  std::string history = "\u3042";
  // The odd character at index 2,000 marks where the tail must begin, as 5,000 - 3,000 = 2,000, or
  // byte 6,000 at three bytes each. With equal characters throughout, a shifted cut would look the
  // same.
  for (int i = 1; i < 5000; ++i) history += i == 2000 ? "\u3044" : "\u3042";
  writing::ArticleSection long_one;
  long_one.blocks = {writing::Paragraph{history}};
  const std::string tail = previous_sections_tail(std::vector{long_one});
  EXPECT_EQ(tail.size(), 9000u);
  EXPECT_TRUE(util::unicode::is_valid_utf8(tail));
  EXPECT_EQ(tail, history.substr(6000));
}

// Texts are joined with a single line break, so the blank line between One. and Two. comes from
// the empty list.
TEST(BlocksPromptText, JoinsTheBlocksThatGiveText) {
  EXPECT_EQ(blocks_prompt_text(std::vector<writing::Block>{writing::Heading{3, "Setup"},
                                                           writing::List{{"a", "b"}}}),
            "### Setup\n- a\n- b");
  EXPECT_EQ(blocks_prompt_text(std::vector<writing::Block>{
                writing::Paragraph{"One."}, writing::Figure{"f1", "Cap.", "Alt"},
                writing::Quote{"Q.", 1}, writing::List{}, writing::Paragraph{"Two."}}),
            "One.\n\nTwo.");  // the empty list gives an empty line, the others none
  EXPECT_EQ(blocks_prompt_text(std::vector<writing::Block>{writing::Quote{"Q.", 1}}), "");
}

}  // namespace section_context_test
}  // namespace quillory::text
