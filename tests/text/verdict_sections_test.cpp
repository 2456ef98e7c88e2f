/*
 * Checks how verdicts such as prices, limits and problems find their place in an article.
 * nearest_section gives each verdict a home section by its time. verdicts_for_prompt then lists
 * what the home section leaves out, append_missing_verdicts writes such statements into it, and
 * remove_verdicts_elsewhere takes restatements out of the other sections. The last two change the
 * sections in place and return a count. All three depend on the same question, whether a text
 * already states a verdict, so most cases probe that question.
 */
#include "text/verdict_sections.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"

namespace quillory::text {
namespace verdict_sections_test {

using writing::ArticleSection;
using writing::Verdict;
using Sections = std::vector<ArticleSection>;
using Verdicts = std::vector<Verdict>;
using Blocks = std::vector<Block>;
using Texts = std::vector<std::string>;

// The extreme times are here because a plain signed difference between them does not fit in
// int64_t.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The fixed heading counts as section text, so it shows up in the expected lines below.
ArticleSection section(int64_t start_ms, int64_t end_ms, Blocks blocks) {
  ArticleSection s;
  s.id = "s" + std::to_string(start_ms);
  s.heading = "Heading";
  s.start_ms = start_ms;
  s.end_ms = end_ms;
  s.blocks = std::move(blocks);
  return s;
}

TEST(NearestSection, DistanceFromTheRangeEarlierOnATie) {
  using Ranges = std::vector<SectionRange>;
  const Ranges halves = {{0, 60'000}, {60'000, 120'000}};
  // 60,000 is 10,000 from both the end at 50,000 and the start at 70,000, and the earlier section
  // wins. One millisecond later the distances are 10,001 and 9,999, so the later one takes it.
  const Ranges gap = {{0, 50'000}, {70'000, 120'000}};
  struct Case {
    std::string_view name;
    Ranges ranges;
    int64_t time;
    std::size_t nearest;
  };
  // A shared border belongs to the section that starts there: 60,000 gives index 1, 59,999 gives
  // index 0. In the rows beyond i64, the distance from kMin to kMax - 10 is nearly 2^64, and a
  // wrapped value would make the far section look near. An empty list also gives 0, which is then
  // not a valid index, so callers must check for sections first.
  for (const auto& c : std::to_array<Case>({
           {"start included", halves, 60'000, 1},
           {"end excluded", halves, 59'999, 0},
           {"after the last (distance 10001)", halves, 130'000, 1},
           {"before the first", halves, -5, 0},
           {"tie in a gap goes to the earlier", gap, 60'000, 0},
           {"one past the middle", gap, 60'001, 1},
           {"i64 min", halves, kMin, 0},
           {"i64 max", halves, kMax, 1},
           {"differences beyond i64", {{-100, 0}, {kMax - 10, kMax}}, kMin, 0},
           {"differences beyond i64, other end", {{kMin, kMin + 10}, {0, 100}}, kMax, 1},
           {"no sections", {}, 5, 0},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nearest_section(c.ranges, c.time), c.nearest);
  }
}

TEST(SectionText, OneLinePerText) {
  const ArticleSection s = section(0, 1,
                                   {Paragraph{"Para."}, Figure{"f1", "A caption", "alt text"},
                                    List{{"one", "two"}}, Heading{3, "Sub"}, Quote{"Said.", 5}});
  // A figure gives its caption but not its alt text, and a list gives one line per item.
  EXPECT_EQ(section_text_lines(s), "Heading\nPara.\nA caption\none\ntwo\nSub\nSaid.");
  // A section without blocks still adds its heading.
  EXPECT_EQ(join_record_texts(Sections{s, section(1, 2, {})}),
            "Heading\nPara.\nA caption\none\ntwo\nSub\nSaid.\nHeading");
  EXPECT_EQ(join_record_texts(Sections{}), "");
}

TEST(VerdictsForPrompt, LinesForWhatTheSectionLeavesOut) {
  const Sections sections = {section(0, 60'000, {Paragraph{"Setup is quick."}}),
                             section(60'000, 120'000, {Paragraph{"It costs 49 dollars."}})};
  // The same price appears twice on purpose. At 10,000 its home is the first section, which lacks
  // it; at 70,000 it is the second, where "49 dollars" already states it. The limit at 200,000
  // lies past the last section and falls to it.
  const Verdicts verdicts = {{"price", "It costs $49 per month.", "", 10'000},
                             {"price", "It costs $49 per month.", "", 70'000},
                             {"positive", "Rendering is smooth.", "", 10'000},
                             {"limitation", "No offline mode.", "", 200'000},
                             {"negative", "Export crashes on save.", "", 20'000}};
  // The positive verdict also belongs to this section and is missing from it, but it has no label
  // and so asks for nothing.
  EXPECT_EQ(verdicts_for_prompt(verdicts, sections, 0, Language::english()),
            (Texts{"it leaves out a price the video shows or says; report it plainly, as it is, "
                   "and never soften it or turn it into advice for the reader: \"It costs $49 per "
                   "month.\"",
                   "it leaves out a problem the video shows or says; report it plainly, as it is, "
                   "and never soften it or turn it into advice for the reader: \"Export crashes "
                   "on save.\""}));
  EXPECT_EQ(verdicts_for_prompt(verdicts, sections, 1, Language::english()),
            (Texts{"it leaves out a limit the video names; report it plainly, as it is, and never "
                   "soften it or turn it into advice for the reader: \"No offline mode.\""}));
  // An index past the last section gives an empty list.
  EXPECT_EQ(verdicts_for_prompt(verdicts, sections, 2, Language::english()), Texts{});
  EXPECT_EQ(verdict_label("positive"), "");
}

TEST(AppendMissingVerdicts, OneParagraphAfterTheLastParagraph) {
  const Figure figure{"f1", "Cap", "Alt"};
  const List list{{"Item one"}};
  struct Case {
    std::string_view name;
    Blocks blocks;
    Verdicts verdicts;
    Blocks out;
    std::size_t count;
  };
  // The new paragraph follows the last paragraph block, not the last block, so a closing figure
  // stays at the end. Without any paragraph it goes to the end. The count is of statements, so two
  // verdicts joined in one paragraph give 2. Japanese sentences are joined without a space even
  // though the language passed is English, so the text itself decides.
  for (const auto& c : std::to_array<Case>({
           {"only a list and a figure: at the end",
            {list, figure},
            {{"negative", " Export crashes on save. ", "", 0}},
            {list, figure, Paragraph{"Export crashes on save."}},
            1},
           {"before a figure after the last paragraph",
            {Paragraph{"First."}, list, Paragraph{"Last."}, figure},
            {{"limitation", "No offline mode.", "", 0}},
            {Paragraph{"First."}, list, Paragraph{"Last."}, Paragraph{"No offline mode."}, figure},
            1},
           {"two statements in one paragraph",
            {Paragraph{"Intro."}},
            {{"negative", "Export crashes on save.", "", 0}, {"price", "It costs $49.", "", 0}},
            {Paragraph{"Intro."}, Paragraph{"Export crashes on save. It costs $49."}},
            2},
           {"Japanese statements are not spread out",
            {Paragraph{"前書き。"}},
            {{"negative", "書き出しが遅い。", "", 0},
             {"limitation", "無料版は透かし入り。", "", 0}},
            {Paragraph{"前書き。"}, Paragraph{"書き出しが遅い。無料版は透かし入り。"}},
            2},
           {"positive, blank and stated ones are not added",
            {Paragraph{"The export crashes when saving."}},
            {{"positive", "Rendering is smooth.", "", 0},
             {"negative", "  ", "", 0},
             {"negative", "Export crashes on saving.", "", 0}},
            {Paragraph{"The export crashes when saving."}},
            0},
       })) {
    SCOPED_TRACE(c.name);
    Sections sections = {section(0, 60'000, c.blocks)};
    // The verdicts have time 0, inside the only section, so these cases test placement and
    // wording, not the choice of section.
    EXPECT_EQ(append_missing_verdicts(sections, c.verdicts, Language::english()), c.count);
    EXPECT_EQ(sections[0].blocks, c.out);
  }
}

TEST(AppendMissingVerdicts, OnlyTheNearestSectionTakesIt) {
  Sections sections = {section(0, 60'000, {Paragraph{"A."}}),
                       section(60'000, 120'000, {Paragraph{"B."}})};
  // 130,000 is after the end of the last section, which still takes the price; a verdict is not
  // lost for being late.
  EXPECT_EQ(append_missing_verdicts(sections, Verdicts{{"price", "It costs $49.", "", 130'000}},
                                    Language::english()),
            1u);
  EXPECT_EQ(sections[0].blocks, (Blocks{Paragraph{"A."}}));
  EXPECT_EQ(sections[1].blocks, (Blocks{Paragraph{"B."}, Paragraph{"It costs $49."}}));
  // Without sections there is no home, so the verdict is skipped and the count stays 0.
  Sections none;
  EXPECT_EQ(append_missing_verdicts(none, Verdicts{{"price", "It costs $49.", "", 0}},
                                    Language::english()),
            0u);
}

TEST(RemoveVerdictsElsewhere, RepeatsLeaveEveryOtherSection) {
  // The time puts the home in the first section, so its own "It is 49 a month." stays while the
  // other sections are searched.
  const Verdict price{"price", "It costs $49 per month.", "", 10'000};
  Sections sections = {
      section(0, 60'000, {Paragraph{"It is 49 a month."}}),
      section(60'000, 120'000,
              {Paragraph{"The plan costs 49 a month. Exports are fast.\nStep 49 opens the menu."},
               Paragraph{"It costs 49 monthly. Truly 49!"},
               List{{"49 per month for each seat", "Free trial"}}, List{{"costs 49"}},
               Heading{3, "Costs 49"}, Quote{"It is 49.", 0}, Figure{"f1", "49 on screen", "49"}}),
      section(120'000, 180'000, {Paragraph{"  First point.\tSecond point. "}}),
  };
  // A sentence that only shares the number ("Step 49 …") does not restate
  // the price and stays.
  EXPECT_EQ(remove_verdicts_elsewhere(sections, Verdicts{price}, Language::english()), 4u);
  EXPECT_EQ(sections[0].blocks, (Blocks{Paragraph{"It is 49 a month."}}));
  EXPECT_EQ(sections[1].blocks,
            (Blocks{Paragraph{"Exports are fast. Step 49 opens the menu."}, Paragraph{"Truly 49!"},
                    List{{"Free trial"}}, Heading{3, "Costs 49"}, Quote{"It is 49.", 0},
                    Figure{"f1", "49 on screen", "49"}}));
  // Nothing is removed here, yet the paragraph is put together again from its sentences, which
  // trims it and turns the tab into a space.
  EXPECT_EQ(sections[2].blocks, (Blocks{Paragraph{"First point. Second point."}}));
}

TEST(RemoveVerdictsElsewhere, AStatementWithoutWordKeysRemovesOnlyItsOwnWords) {
  // Every statement here is too short for a word key; each once counted as
  // stated by every sentence, so the other sections lost all their text.
  const Blocks editor = {Paragraph{"The editor opens fast. Step 5 adds a title."},
                         List{{"Drag clips in", "Export to MP4"}}};
  const Blocks japanese = {Paragraph{"書き出しはとても速い。画面は見やすい。"}};
  // The cases cover a short word, a number with a unit, a price, Japanese text and bare
  // punctuation. If an empty key set counted as a match, each of them would empty the other
  // sections.
  for (const Verdict& v : Verdicts{{"negative", "No API.", "", 0},
                                   {"limitation", "30 fps max.", "", 0},
                                   {"price", "$5/mo.", "", 0},
                                   {"negative", "遅い。", "", 0},
                                   {"negative", "!", "", 0}}) {
    SCOPED_TRACE(v.statement);
    // The home section holds the statement itself, and the two sections after it must come back
    // unchanged.
    Sections sections = {section(0, 60'000, {Paragraph{v.statement}}),
                         section(60'000, 120'000, editor), section(120'000, 180'000, japanese)};
    EXPECT_EQ(remove_verdicts_elsewhere(sections, Verdicts{v}, Language::english()), 0u);
    EXPECT_EQ(sections[1].blocks, editor);
    EXPECT_EQ(sections[2].blocks, japanese);
  }

  Sections sections = {
      section(0, 60'000, {Paragraph{"There is no API."}}),
      section(60'000, 120'000,
              {Paragraph{"Sadly there is no API. No APIs were shown. Export works."}}),
      section(120'000, 180'000, {Paragraph{"動作が遅い。書き出しは速い。"}})};
  // Statements this short are looked for as their own words in order. "Sadly there is no API."
  // contains "no API" and goes, while "No APIs were shown." stays because "APIs" is another word.
  // "動作が遅い。" goes because it contains "遅い", found without any spaces around it. That makes 2.
  EXPECT_EQ(remove_verdicts_elsewhere(
                sections, Verdicts{{"negative", "No API.", "", 0}, {"negative", "遅い。", "", 0}},
                Language::english()),
            2u);
  EXPECT_EQ(sections[1].blocks, (Blocks{Paragraph{"No APIs were shown. Export works."}}));
  EXPECT_EQ(sections[2].blocks, (Blocks{Paragraph{"書き出しは速い。"}}));
}

TEST(RemoveVerdictsElsewhere, StepsThatShareWordsWithALimitStay) {
  // This limit is long enough to have word keys, so here it is the share of common words that has
  // to be judged.
  const Verdict limit{"limitation",
                      "The door only holds when the hinge plate sits on the side of the cabinet.",
                      "", 0};
  // These steps repeat "hinge plate", "side of the cabinet" and "door", but they tell the reader
  // what to do. Removing them would take real instructions out of the article, so shared words
  // alone must not count as a restatement.
  const Blocks steps = {
      Paragraph{"Mark the holes 37 mm from the front edge. Screw the hinge plate to the side of "
                "the cabinet with the four short screws. Then it takes the door."},
      List{{"Push the hinge plate onto the side of the cabinet until it clicks.",
            "Check that the door sits level."}}};
  Sections sections = {section(0, 60'000, {Paragraph{limit.statement}}),
                       section(60'000, 120'000, steps)};
  EXPECT_EQ(remove_verdicts_elsewhere(sections, Verdicts{limit}, Language::english()), 0u);
  EXPECT_EQ(sections[1].blocks, steps);

  // What only says the limit again still goes.
  sections[1].blocks.push_back(
      Paragraph{"The door holds only while the hinge plate sits on the cabinet side."});
  EXPECT_EQ(remove_verdicts_elsewhere(sections, Verdicts{limit}, Language::english()), 1u);
  // The added paragraph held one sentence, and with that gone the block goes as well, so the
  // blocks equal the steps again.
  EXPECT_EQ(sections[1].blocks, steps);
}

TEST(AppendMissingVerdicts, AStatementWithoutWordKeysIsStatedOnce) {
  Sections sections = {section(0, 60'000, {Paragraph{"The editor opens fast."}})};
  const Verdicts verdicts = {{"negative", "No API.", "", 0}, {"limitation", "30 fps max.", "", 0}};
  // This must be asked before the append below, which changes the section; the same call at the
  // end finds nothing left to report.
  EXPECT_EQ(verdicts_for_prompt(verdicts, sections, 0, Language::english()).size(), 2u);
  EXPECT_EQ(append_missing_verdicts(sections, verdicts, Language::english()), 2u);
  // The second run, after the coherence pass, finds both stated.
  EXPECT_EQ(append_missing_verdicts(sections, verdicts, Language::english()), 0u);
  // The two statements share one paragraph, and each must still be recognized inside it, or a
  // second run would add them again.
  EXPECT_EQ(sections[0].blocks,
            (Blocks{Paragraph{"The editor opens fast."}, Paragraph{"No API. 30 fps max."}}));
  EXPECT_TRUE(verdicts_for_prompt(verdicts, sections, 0, Language::english()).empty());
}

// The verdict's home is the empty first section and the second one repeats it word for word, so a
// verdict of another kind would be removed there.
TEST(RemoveVerdictsElsewhere, PositivesAndNoSectionsRemoveNothing) {
  Sections sections = {section(0, 60'000, {}),
                       section(60'000, 120'000, {Paragraph{"Rendering  is smooth."}})};
  EXPECT_EQ(
      remove_verdicts_elsewhere(sections, Verdicts{{"positive", "Rendering is smooth.", "", 0}},
                                Language::english()),
      0u);
  // The double space is still there: with no verdict to look for, the paragraph is not even put
  // together again.
  EXPECT_EQ(sections[1].blocks, (Blocks{Paragraph{"Rendering  is smooth."}}));
  Sections none;
  // An empty article is accepted and gives 0, although there is no home section to spare.
  EXPECT_EQ(remove_verdicts_elsewhere(none, Verdicts{{"price", "It costs $49.", "", 0}},
                                      Language::english()),
            0u);
}

}  // namespace verdict_sections_test
}  // namespace quillory::text
