/*
 * Checks how a written section is repaired against what was said in the source video. The tests
 * hand repair_article a section, the known frame ids and a transcript index, then compare the
 * tidied section, the notes on removed quotes and figures, and the problems left standing. One
 * index serves both the quote search and the number check. The second group runs
 * section_output_problems, which lists the repair problems before never-use words and can leave
 * quotes out first.
 */
#include "text/reply_check.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "media/transcript.hpp"
#include "text/blocks.hpp"

namespace quillory::text {
namespace repair_test {

using writing::SectionOutput;

// Has no end time, unlike the media::Segment the second group passes, so
// numbers_said_in_transcript must keep accepting both.
struct Segment {
  int64_t start_ms = 0;
  std::string text;
};

const std::unordered_set<std::string> kFrames = {"f00000500", "f00001000"};
const Language kEnglish = Language::english();

// The expectations below lean on these exact segments. The price is written 1.299,99 and must be
// indexed as 1299.99, and the sentence split between 5000 and 9000 lets a quote run across two
// segments.
TextIndex transcript() {
  return numbers_said_in_transcript(
      std::vector<Segment>{
          {1000, "Welcome back. Today we test the new camera."},
          {5000, "Honestly, it\u2019s the best camera I have used this year,"},
          {9000, "and it only costs 1.299,99 euros with 5 lenses."},
          {12000, "The battery lasts all day long."},
          {15000, "バッテリーは一日中持ちます。"},
      },
      kEnglish);
}

// The fixed heading is not empty and there is no separate quote, so any problem found comes from
// the blocks.
SectionOutput section_of(std::vector<Block> blocks) {
  return SectionOutput{"Heading", std::move(blocks), std::nullopt};
}

TEST(RepairArticle, TidiesTheHeading) {
  SectionRepair r = repair_article({"  The \t new\n  camera ", {Paragraph{"Text."}}, std::nullopt},
                                   kFrames, {}, kEnglish);
  EXPECT_EQ(r.section.heading, "The new camera");
  EXPECT_TRUE(r.problems.empty());

  // White space alone becomes an empty heading, which is reported because the repair has no words
  // to put there.
  r = repair_article({" \n ", {Paragraph{"Text."}}, std::nullopt}, kFrames, {}, kEnglish);
  EXPECT_EQ(r.section.heading, "");
  EXPECT_EQ(r.problems, std::vector<std::string>{"the heading is empty"});
}

// Heading levels are held to 3 and 4: 0, 1 and 2 rise to 3, while 5 and 9 fall to 4. A list goes
// when its items are all blank, but one real item keeps it whole, blank entry included.
TEST(RepairArticle, DropsBlankBlocksAndTidiesHeadingsAndFigures) {
  SectionRepair r =
      repair_article(section_of({Paragraph{" \n"}, List{{"", " "}}, List{{"", "one item"}},
                                 Heading{0, "  a  "}, Heading{1, "b"}, Heading{2, "c"},
                                 Heading{3, "d"}, Heading{4, "e"}, Heading{5, "f"}, Heading{9, "g"},
                                 Heading{4, "   "}, Figure{"f00000500", "  caption ", " alt  "}}),
                     kFrames, transcript(), kEnglish);
  EXPECT_EQ(r.section.blocks,
            (std::vector<Block>{List{{"", "one item"}}, Heading{3, "a"}, Heading{3, "b"},
                                Heading{3, "c"}, Heading{3, "d"}, Heading{4, "e"}, Heading{4, "f"},
                                Heading{4, "g"}, Figure{"f00000500", "caption", "alt"}}));
  // Dropping blank blocks leaves no note, unlike removing a figure or a quote.
  EXPECT_TRUE(r.notes.empty());
  EXPECT_TRUE(r.problems.empty());
}

TEST(RepairArticle, HeadingsAndFiguresAloneAreNoText) {
  SectionRepair r =
      repair_article(section_of({Heading{3, "Only a heading"}, Figure{"f00000500", "c", "a"}}),
                     kFrames, {}, kEnglish);
  // Lack of text is reported, but the blocks themselves stay.
  EXPECT_EQ(r.section.blocks.size(), 2u);
  EXPECT_EQ(r.problems, std::vector<std::string>{"the section has no text"});
}

// Frame ids are compared with case, so F00000500 is unknown although f00000500 exists. The first
// figure for a frame wins, and the notes follow block order.
TEST(RepairArticle, RemovesUnknownAndRepeatedFigures) {
  SectionRepair r = repair_article(
      section_of({Paragraph{"Text."}, Figure{"f00000999", "unknown", ""},
                  Figure{"F00000500", "wrong case", ""}, Figure{"f00000500", "first", ""},
                  Figure{"f00000500", "second", ""}, Figure{"f00001000", "other", ""}}),
      kFrames, {}, kEnglish);
  EXPECT_EQ(r.section.blocks,
            (std::vector<Block>{Paragraph{"Text."}, Figure{"f00000500", "first", ""},
                                Figure{"f00001000", "other", ""}}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "removed a figure that referenced an unknown frame (f00000999)",
                         "removed a figure that referenced an unknown frame (F00000500)",
                         "removed a duplicate figure for frame f00000500"}));

  r = repair_article(section_of({Paragraph{"Text."}, Figure{"f00000500", "", ""}}), {}, {},
                     kEnglish);
  EXPECT_EQ(r.section.blocks, (std::vector<Block>{Paragraph{"Text."}}));
  EXPECT_EQ(r.notes, std::vector<std::string>{
                         "removed a figure that referenced an unknown frame (f00000500)"});
}

// Quotes match on their words with case and punctuation set aside. The kept text loses its outer
// quote marks and asterisks but keeps its own wording, such as the capitals in BEST.
TEST(RepairArticle, KeepsQuotesFoundInTheTranscriptStampedWithTheirSegment) {
  struct Case {
    std::string_view name;
    std::string quote;
    std::optional<Quote> kept;  // none: removed as not in the transcript
  };
  // A match that crosses segments takes the time of the one it starts in, here 5000 and not 9000.
  // The search runs over characters, which is why "onestly" is found inside "Honestly". The
  // Japanese corner brackets stay in the kept text.
  for (const auto& c : std::to_array<Case>({
           {"other punctuation, case and apostrophe",
            "  \u201C\"It's the BEST camera I have used\"\u201D ",
            Quote{"It's the BEST camera I have used", 5000}},
           {"emphasis marks", "*\"It's the best camera I have used\"*",
            Quote{"It's the best camera I have used", 5000}},
           {"match runs on into the next segment", "used this year and it only costs",
            Quote{"used this year and it only costs", 5000}},
           {"match may begin inside a word", "onestly it s the", Quote{"onestly it s the", 5000}},
           {"two words are too few", "battery lasts", std::nullopt},
           {"words never said", "the worst camera I have used", std::nullopt},
           // A Japanese quote counts its words, not its one white-space piece.
           {"a quote in a script without spaces", "「バッテリーは一日中持ちます」",
            Quote{"「バッテリーは一日中持ちます」", 15000}},
           {"one word of it is too few", "バッテリー", std::nullopt},
       })) {
    SCOPED_TRACE(c.name);
    // 777 is the start of no segment, so a kept quote still carrying it would show that the time
    // was not looked up.
    SectionRepair r = repair_article(section_of({Paragraph{"Text."}, Quote{c.quote, 777}}), kFrames,
                                     transcript(), kEnglish);
    if (c.kept) {
      EXPECT_EQ(r.section.blocks, (std::vector<Block>{Paragraph{"Text."}, *c.kept}));
      EXPECT_TRUE(r.notes.empty());
    } else {
      EXPECT_EQ(r.section.blocks, (std::vector<Block>{Paragraph{"Text."}}));
      ASSERT_EQ(r.notes.size(), 1u);
      EXPECT_TRUE(r.notes[0].starts_with("removed a quote that is not in the transcript: \u201C"));
    }
  }
}

TEST(RepairArticle, KeepsAtMostTwoQuotes) {
  Quote said1{"Today we test the new camera", 0};
  Quote said2{"the best camera I have used", 0};
  Quote said3{"The battery lasts all day", 0};
  Quote unsaid{"nobody ever said this sentence", 0};
  const std::string extra = "removed an extra quote: a section keeps at most two";

  // The first two stay in order of appearance; the third and the repeated first one each get their
  // own note.
  SectionRepair r =
      repair_article(section_of({said1, said2, said3, said1}), kFrames, transcript(), kEnglish);
  EXPECT_EQ(r.section.blocks,
            (std::vector<Block>{Quote{said1.text, 1000}, Quote{said2.text, 5000}}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{extra, extra}));

  // The unsaid quote is removed without using up a place, so said1 and said2 still stay and said3
  // is the extra one.
  r = repair_article(section_of({unsaid, said1, said2, said3}), kFrames, transcript(), kEnglish);
  EXPECT_EQ(r.section.blocks,
            (std::vector<Block>{Quote{said1.text, 1000}, Quote{said2.text, 5000}}));
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "removed a quote that is not in the transcript: \u201Cnobody ever said "
                         "this sentence\u201D",
                         extra}));
}

TEST(RepairArticle, NoteOfAMissingQuoteHoldsItsFirstSixtyCharacters) {
  // The cut counts characters, not bytes: sixty characters are the two-byte É plus 59 x, 61 bytes
  // in all. A cut at sixty bytes would leave 58 x.
  std::string quote = "\u00C9" + std::string(70, 'x');  // 71 characters, the first two bytes
  SectionRepair r = repair_article(section_of({Paragraph{"Text."}, Quote{quote, 0}}), kFrames,
                                   transcript(), kEnglish);
  EXPECT_EQ(r.notes,
            std::vector<std::string>{"removed a quote that is not in the transcript: \u201C"
                                     "\u00C9" +
                                     std::string(59, 'x') + "\u201D"});
}

// Numbers are compared by value, each side read in its own notation: 1,299.99 here equals 1.299,99
// in the transcript, and 5.0 equals 5. The unknown ones share a single problem message.
TEST(RepairArticle, ListsNumbersTheTranscriptNeverSays) {
  struct Case {
    std::string_view name;
    std::vector<Block> blocks;
    std::optional<std::string> problem;
  };
  const std::string tail = ". Only use numbers that were actually said";
  // The words of "it only costs 1 299" match the transcript once punctuation is set aside, yet the
  // number check reads 1 and 299 as two values, and neither was said. The 5 in the list is known,
  // so it is not named.
  for (const auto& c : std::to_array<Case>({
           {"thousands written the other way", {Paragraph{"It costs 1,299.99 now."}}, {}},
           {"values, not spellings", {Paragraph{"It has 5.0 or 5.00 lenses."}}, {}},
           {"each once, in order of first appearance",
            {Paragraph{"Up 10% then 20, then 10% again."}},
            "these numbers do not appear in the transcript: 10, 20" + tail},
           {"read as English writes numbers",
            {Paragraph{"Pi is 3.141"}},
            "these numbers do not appear in the transcript: 3.141" + tail},
           {"list items, headings and quotes count",
            {Heading{3, "Top 7"}, List{{"8 hours", "5 lenses"}}, Quote{"it only costs 1 299", 0}},
            "these numbers do not appear in the transcript: 7, 8, 1, 299" + tail},
           {"figures do not",
            {Paragraph{"Text."}, Figure{"f00000500", "caption 42", "alt 43"}},
            {}},
       })) {
    SCOPED_TRACE(c.name);
    SectionRepair r = repair_article(section_of(c.blocks), kFrames, transcript(), kEnglish);
    std::vector<std::string> expected;
    if (c.problem) expected.push_back(*c.problem);
    EXPECT_EQ(r.problems, expected);
  }
}

// An empty index means that nothing was said, not that the checks are off. The 5 is reported but
// its paragraph stays, while the quote is taken out.
TEST(RepairArticle, WithAnEmptyIndexEveryQuoteAndNumberFails) {
  SectionRepair r = repair_article(
      section_of({Paragraph{"We paid 5 euros."}, Quote{"Today we test the new camera", 0}}),
      kFrames, {}, kEnglish);
  EXPECT_EQ(r.section.blocks, (std::vector<Block>{Paragraph{"We paid 5 euros."}}));
  EXPECT_EQ(r.notes, std::vector<std::string>{"removed a quote that is not in the transcript: "
                                              "\u201CToday we test the new camera\u201D"});
  EXPECT_EQ(r.problems,
            (std::vector<std::string>{"these numbers do not appear in the transcript: 5. Only use "
                                      "numbers that were actually said"}));
}

// As a heading, "Step 4" does not count as text, but its number is still read, so this one section
// raises the three problems together.
TEST(RepairArticle, ProblemsComeInTheirFixedOrder) {
  SectionRepair r =
      repair_article({"", {Heading{3, "Step 4"}}, std::nullopt}, kFrames, {}, kEnglish);
  EXPECT_EQ(r.problems,
            (std::vector<std::string>{"the heading is empty", "the section has no text",
                                      "these numbers do not appear in the transcript: 4. Only "
                                      "use numbers that were actually said"}));
}

}  // namespace repair_test
}  // namespace quillory::text

namespace quillory::text {
namespace section_reply_check_test {

using media::Segment;
using writing::SectionOutput;
using Problems = std::vector<std::string>;

const std::string kNeverUse =
    "these words are on the brand's never-use list, so rewrite without them: synergy";

// The word list, frames and index stay fixed, so the tests vary just the reply and the quote rule.
struct ReplyCheck : ::testing::Test {
  const std::vector<std::string> never_use{"synergy"};
  const std::unordered_set<std::string> frame_ids{"f00012000"};
  const TextIndex index = numbers_said_in_transcript(
      std::vector<Segment>{
          {10'000, 20'000, "Owners invite five people to every new workspace they open.", {}}},
      Language::english());

  Problems check(const SectionOutput& reply, QuoteRule rule = QuoteRule::keep_quotes) const {
    return section_output_problems(reply, never_use, frame_ids, index, rule, Language::english());
  }
};

// The transcript says "five" as a word, and the digit 5 passes because both have the same value.
TEST_F(ReplyCheck, CleanReplyHasNoProblems) {
  const SectionOutput reply{"Inviting people",
                            {Paragraph{"Owners invite 5 people to each workspace."},
                             Figure{"f00012000", "The invite dialog.", "The invite dialog."}},
                            std::nullopt};
  EXPECT_EQ(check(reply), Problems{});
}

TEST_F(ReplyCheck, RepairProblemsFirstThenNeverUseWords) {
  EXPECT_EQ(check({"  ", {Paragraph{"Real synergy starts with owners."}}, std::nullopt}),
            (Problems{"the heading is empty", kNeverUse}));

  // The word is found wherever the reader would see it.
  const Paragraph body{"Owners invite people to each workspace."};
  // Covers the heading, a figure caption, a list item and the separate quote. Case is ignored, as
  // "Synergy" hits the entry "synergy".
  for (const SectionOutput& reply : std::to_array<SectionOutput>({
           {"Synergy at work", {body}, std::nullopt},
           {"Inviting people",
            {body, Figure{"f00012000", "Team synergy board.", "A board."}},
            std::nullopt},
           {"Inviting people", {body, List{{"Invite early", "Synergy later"}}}, std::nullopt},
           {"Inviting people", {body}, writing::QuoteOut{"pure synergy here", 10'000}},
       })) {
    SCOPED_TRACE(reply.heading);
    EXPECT_EQ(check(reply), Problems{kNeverUse});
  }
}

TEST_F(ReplyCheck, WithoutQuotesLeavesEveryQuoteOut) {
  const SectionOutput only_quotes{"Inviting people",
                                  {Quote{"Owners invite five people to every new workspace.", 0}},
                                  writing::QuoteOut{"synergy for every new workspace", 10'000}};
  // Quotes are left out before the checks run, so the sole block vanishes and the section has no
  // text. The separate quote goes too, and its "synergy" is not reported.
  EXPECT_EQ(check(only_quotes, QuoteRule::without_quotes), Problems{"the section has no text"});
  // Now the quote block is found in the transcript and counts as text, which leaves the word in
  // the separate quote as the one finding.
  EXPECT_EQ(check(only_quotes, QuoteRule::keep_quotes), Problems{kNeverUse});
}

}  // namespace section_reply_check_test
}  // namespace quillory::text
