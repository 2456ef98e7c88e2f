/*
 * Checks how a thorough write run turns frames, verdicts, written sections and FAQ items into the
 * values its prompts carry, and how flagged FAQ items are taken out again. Frames are picked by id
 * first, and the picked pointers then feed the two kinds of prompt object. Verdicts are assigned
 * to sections by their time, which needs the ranges made from the outline; what a section does not
 * own may be listed for it as stated elsewhere. Many expectations compare dumped JSON text, so key
 * order and spacing count. All inputs are built in memory, with no files or model calls.
 */
#include "pipeline/write/prompt_inputs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/strings.hpp"

namespace quillory::pipeline {
namespace prompt_inputs_test {

using media::FrameRecord;
using writing::ArticleSection;
using writing::FaqItem;
using writing::Verdict;
using Texts = std::vector<std::string>;
using Faq = std::vector<FaqItem>;

// Fills only the four fields the prompts use. An unset caption or visible text stays std::nullopt,
// which the tests need to tell a missing caption from a given one.
FrameRecord frame(std::string id, int64_t timestamp_ms, std::optional<std::string> caption,
                  std::optional<std::string> visible_text) {
  FrameRecord f;
  f.id = std::move(id);
  f.timestamp_ms = timestamp_ms;
  f.caption = std::move(caption);
  f.visible_text = std::move(visible_text);
  return f;
}

TEST(SectionFrames, IdsNamingNoFrameGiveNothing) {
  const std::vector<FrameRecord> frames = {frame("f1", 1000, "A", "B")};
  // Ids are compared exactly: "F1" differs in case and "f1 " has a trailing space, so neither
  // finds f1.
  const SectionFrames picked = section_frames(Texts{"f9", "F1", "f1 "}, frames);
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(frame_prompt_objects(picked), nlohmann::json::array());
  EXPECT_EQ(figure_prompt_objects(picked), nlohmann::json::array());
  EXPECT_EQ(collect_frame_ids(picked), Texts{});
  EXPECT_EQ(text::join_strings(collect_frame_ids(picked), ", "), "");
}

TEST(SectionFrames, OrderOfTheIdsAndOnePromptObjectPerFrame) {
  const std::vector<FrameRecord> frames = {
      frame("f1", 5'000, std::nullopt, std::nullopt), frame("f2", 65'000, "Login page", "Sign in"),
      frame("f3", 3'725'000, std::nullopt, "Total"), frame("f2", 1, "second f2", std::nullopt)};
  // "gone" is skipped without leaving a hole and the repeated f2 is kept twice, so five ids give
  // four entries. The result follows the ids, not the order or the times of the frames.
  const SectionFrames picked = section_frames(Texts{"f3", "f2", "gone", "f1", "f2"}, frames);
  EXPECT_EQ(collect_frame_ids(picked), (Texts{"f3", "f2", "f1", "f2"}));
  ASSERT_EQ(picked.size(), 4u);
  // The entries are pointers into frames, not copies, so that vector must outlive picked and must
  // not be resized while picked is in use.
  EXPECT_EQ(picked[1], &frames[1]);  // the first record with the id
  EXPECT_EQ(picked[3], &frames[1]);

  // Keys in byte order, the time as an integer.
  EXPECT_EQ(frame_prompt_objects(picked).dump(),
            R"([{"caption":"video frame at 62:05","id":"f3","timestamp_ms":3725000,)"
            R"("visible_text":"Total"},)"
            R"({"caption":"Login page","id":"f2","timestamp_ms":65000,"visible_text":"Sign in"},)"
            R"({"caption":"video frame at 0:05","id":"f1","timestamp_ms":5000,"visible_text":""},)"
            R"({"caption":"Login page","id":"f2","timestamp_ms":65000,"visible_text":"Sign in"}])");
  // Figure objects carry no time and leave a missing caption empty, whereas the frame objects
  // above fill it with the clock time. For f3 that is 3,725,000 ms, or 3,725 s, which is 62
  // minutes and 5 seconds.
  EXPECT_EQ(figure_prompt_objects(picked).dump(),
            R"([{"caption":"","id":"f3","visible_text":"Total"},)"
            R"({"caption":"Login page","id":"f2","visible_text":"Sign in"},)"
            R"({"caption":"","id":"f1","visible_text":""},)"
            R"({"caption":"Login page","id":"f2","visible_text":"Sign in"}])");
}

TEST(SectionFrames, ClockTime) {
  struct Case {
    int64_t ms;
    std::string_view text;
  };
  // Milliseconds are cut off, not rounded: 59,999 is still 0:59. Minutes run on past 60 instead of
  // turning into hours, and a negative time is shown as 0:00.
  for (const auto& c : std::to_array<Case>({{0, "0:00"},
                                            {999, "0:00"},
                                            {5'000, "0:05"},
                                            {59'999, "0:59"},
                                            {65'000, "1:05"},
                                            {3'725'000, "62:05"},
                                            {-5'000, "0:00"}})) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(frame_clock_time(c.ms), c.text);
  }
}

// Two sections with a gap, then a third right after the second.
const std::vector<writing::OutlineSection> kOutline = {
    {"s1", "One", {}, 0, 60'000, {}},
    {"s2", "Two", {}, 80'000, 120'000, {}},
    {"s3", "Three", {}, 120'000, 180'000, {}},
};

TEST(SectionVerdicts, NearestSectionOfEveryKind) {
  const std::vector<text::SectionRange> ranges = section_ranges(kOutline);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[1].start_ms, 80'000);
  EXPECT_EQ(ranges[1].end_ms, 120'000);
  // Ranges include their start and exclude their end, so 120,000 belongs to s3. In the gap, 70,000
  // lies midway between s1's end at 60,000 and s2's start at 80,000 and goes to the earlier
  // section; one millisecond more tips it to s2.
  const std::vector<Verdict> verdicts = {
      {"negative", "Export is slow.", "", 120'000},    // s2's end, s3's start: s3
      {"price", "It costs $9.", "", 70'000},           // 10,001 from both s1 and s2: s1
      {"positive", "Setup is quick.", "", 10'000},     // s1
      {"Price", "Pro is $20.", "", 90'000},            // s2, but never elsewhere
      {"limitation", "No offline mode.", "", 70'001},  // s2
      {"verdict", "Odd kind.", "", 130'000},           // s3, not an elsewhere kind
  };
  struct Case {
    std::size_t index;
    std::string_view objects;
    Texts elsewhere;
  };
  // Section objects keep their verdicts of any kind, in input order. The elsewhere list takes only
  // negative, price and limitation from other sections, matched by exact case: "Price" and
  // "verdict" show up in their own section and nowhere else.
  for (const auto& c : std::to_array<Case>({
           {0,
            R"([{"kind":"price","statement":"It costs $9."},)"
            R"({"kind":"positive","statement":"Setup is quick."}])",
            {"Export is slow.", "No offline mode."}},
           {1,
            R"([{"kind":"Price","statement":"Pro is $20."},)"
            R"({"kind":"limitation","statement":"No offline mode."}])",
            {"Export is slow.", "It costs $9."}},
           {2,
            R"([{"kind":"negative","statement":"Export is slow."},)"
            R"({"kind":"verdict","statement":"Odd kind."}])",
            {"It costs $9.", "No offline mode."}},
       })) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(section_verdict_objects(verdicts, ranges, c.index).dump(), c.objects);
    EXPECT_EQ(verdicts_elsewhere(verdicts, ranges, c.index), c.elsewhere);
  }
}

// A verdict before the first start or after the last end still needs an owner. With one range,
// both -5 and 900,000 go to it, so none is lost and none is left to be stated elsewhere.
TEST(SectionVerdicts, OneSectionOrNoneHasNothingElsewhere) {
  const std::vector<Verdict> verdicts = {{"negative", "Slow.", "", -5},
                                         {"price", "Free.", "", 900'000}};
  const std::vector<text::SectionRange> one = {{0, 60'000}};
  EXPECT_EQ(section_verdict_objects(verdicts, one, 0).size(), 2u);
  EXPECT_EQ(verdicts_elsewhere(verdicts, one, 0), Texts{});
  EXPECT_EQ(section_verdict_objects(verdicts, {}, 0).size(), 2u);  // no ranges: index 0
  EXPECT_EQ(verdicts_elsewhere(verdicts, {}, 0), Texts{});
}

TEST(SectionVerdicts, CoherenceFactsLeaveOutPositiveOnes) {
  const std::vector<Verdict> verdicts = {{"positive", "Setup is quick.", "", 1},
                                         {"negative", "Export is slow.", "", 2},
                                         {"Positive", "Fast.", "", 3},
                                         {"price", "It costs $9.", "", 4}};
  const std::vector<text::SectionRange> one = {{0, 60'000}};
  nlohmann::json objects = section_verdict_objects(verdicts, one, 0);
  drop_positive_verdicts(objects);
  // "Fast." survives because its kind is "Positive": only the exact lower-case word is dropped.
  EXPECT_EQ(verdict_statements(objects), (Texts{"Export is slow.", "Fast.", "It costs $9."}));

  // Two of the six entries have the string kind "positive" and go, which leaves four. A kind that
  // is an array does not count as positive. The number 7 as a statement and the bare string are
  // passed over when the statements are collected, without an error.
  nlohmann::json mixed = nlohmann::json::parse(
      R"([{"kind":"positive","statement":"a"},{"kind":["positive"],"statement":"b"},
          {"statement":7},"text",{"statement":"c"},{"kind":"positive"}])");
  drop_positive_verdicts(mixed);
  EXPECT_EQ(mixed.size(), 4u);
  EXPECT_EQ(verdict_statements(mixed), (Texts{"b", "c"}));
}

// Leaves both times at their defaults, since the prompt texts and the fallback search tested here
// do not use them.
ArticleSection written(std::string id, std::string heading, std::vector<writing::Block> blocks,
                       Texts warnings = {}) {
  ArticleSection s;
  s.id = std::move(id);
  s.heading = std::move(heading);
  s.blocks = std::move(blocks);
  s.warnings = std::move(warnings);
  return s;
}

TEST(WrittenSections, PromptTextsAndFallbackIds) {
  const std::vector<ArticleSection> sections = {
      written("s1", "Setup",
              {writing::Paragraph{"It installs fast."}, writing::Figure{"f1", "Installer", "alt"},
               writing::List{{"Download", "Run"}}, writing::Heading{4, "Then"},
               writing::Quote{"Easy.", 5}},
              {"This section could not be written automatically (x).",
               "It could not be written automatically, again."}),
      written("s2", "Price", {}, {"Could not be written automatically"}),
      written("s3", "End", {writing::Paragraph{"Done."}},
              {"note", "could not be written automatically"}),
  };
  // The figure and the quote leave no trace in the text, list items become "- " lines, and the
  // level 4 heading is written with three marks. A section without blocks still gets an object
  // with empty text, so the model sees its heading.
  EXPECT_EQ(intro_section_objects(sections).dump(),
            R"([{"heading":"Setup","text":"It installs fast.\n- Download\n- Run\n### Then"},)"
            R"({"heading":"Price","text":""},{"heading":"End","text":"Done."}])");
  // The same text under a "## " heading line. An empty section keeps the line break after its
  // heading.
  EXPECT_EQ(article_body_sections(sections),
            (Texts{"## Setup\nIt installs fast.\n- Download\n- Run\n### Then", "## Price\n",
                   "## End\nDone."}));
  // The phrase is searched for anywhere in a warning, with its exact case: s2's capital C does not
  // match, s3's bare phrase does. Two matching warnings give s1 once.
  EXPECT_EQ(fallback_section_ids(sections), (Texts{"s1", "s3"}));
}

// A start is the number of the last sentence before an item. With start 4 and one sentence each,
// the question is 5 and the answer 6; with start 6 they are 7 and 8. One flagged number in an
// item's span takes the whole item.
TEST(FaqItems, FlaggedSentencesTakeTheirItem) {
  const Faq two = {{"Q one?", "One sentence."}, {"Q two?", "Another sentence."}};
  struct Case {
    std::string_view name;
    std::vector<uint64_t> starts;
    std::unordered_set<uint64_t> flagged;
    Faq left;
  };
  // Flag 4 is a start itself and belongs to no item. An item without a start cannot be matched and
  // stays. Starts 0 and 1 give the spans 1 to 2 and 2 to 3, so flag 2 hits both items.
  for (const auto& c : std::to_array<Case>({
           {"answer of the first", {4, 6}, {6}, {two[1]}},
           {"question of the second", {4, 6}, {7}, {two[0]}},
           {"answer of the second", {4, 6}, {8}, {two[0]}},
           {"framing sentences and beyond", {4, 6}, {1, 4, 9}, two},
           {"nothing flagged", {4, 6}, {}, two},
           {"no start for the second", {4}, {7, 8}, two},
           {"overlapping starts", {0, 1}, {2}, {}},
       })) {
    SCOPED_TRACE(c.name);
    Faq items = two;
    drop_faq_items_flagged(items, c.starts, c.flagged, text::Language::english());
    EXPECT_EQ(items, c.left);
  }
  // Numbers 1 (question) to 4 (third answer sentence).
  Faq three = {{"Q?", "First one. Second one. Third one."}};
  // 5 is one past the last answer sentence, so the item stays and can be used again for the next
  // call.
  drop_faq_items_flagged(three, std::vector<uint64_t>{0}, {5}, text::Language::english());
  EXPECT_EQ(three.size(), 1u);
  drop_faq_items_flagged(three, std::vector<uint64_t>{0}, {4}, text::Language::english());
  EXPECT_TRUE(three.empty());
  // The last start of all: its numbers do not wrap around to small ones.
  Faq last = {{"Q?", "A."}};
  // The question gets the number UINT64_MAX; adding one more for the answer would wrap to 0, which
  // is flagged here. The item must stay.
  drop_faq_items_flagged(last, std::vector<uint64_t>{UINT64_MAX - 1}, {0, 1},
                         text::Language::english());
  EXPECT_EQ(last.size(), 1u);
}

TEST(FaqItems, OverusedPhrasesLeaveTheOtherSentences) {
  // Sentences go one by one: Q1 loses both and with them the whole item, Q2 loses the middle one.
  // What remains is joined by single spaces, so Q2's line break is gone, and "unlocked" in Q3
  // counts as overused.
  Faq items = {{"Q1?", "Let us delve in. We delve deeper."},
               {"Q2?", "It exports PDF.\nWe delve into it. It is free."},
               {"Q3?", "It was unlocked later. Plain answer."},
               {"Q4?", "Nothing to drop."}};
  strip_overused_faq_phrases(items);
  EXPECT_EQ(items, (Faq{{"Q2?", "It exports PDF. It is free."},
                        {"Q3?", "Plain answer."},
                        {"Q4?", "Nothing to drop."}}));
}

TEST(FaqItems, PruneDropsEmptyAnswersAndPresenterQuestions) {
  // The first cost question goes for its empty answer, which must not take the later one with the
  // same wording along. A presenter's name counts as a whole word: Anna drops a question, Annabel
  // does not.
  Faq items = {{"What does it cost?", ""},
               {"What does the presenter use?", "A laptop."},
               {"Why does Anna like it?", "It is fast."},
               {"Is Annabel a name?", "Yes."},
               {"What does it cost?", "Nine dollars."}};
  prune_faq_items(items, {{"Anna"}}, text::Language::english());
  EXPECT_EQ(items, (Faq{{"Is Annabel a name?", "Yes."}, {"What does it cost?", "Nine dollars."}}));
}

}  // namespace prompt_inputs_test
}  // namespace quillory::pipeline
