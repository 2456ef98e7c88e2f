/*
 * Exercises two functions that work on article blocks. drop_repeated_article_sentences edits the
 * sections in place: it walks sentences and list items, removes a later one that says the same as
 * an earlier one, and puts the longer wording in the earlier place. The tests therefore look at
 * both ends, the place that receives a wording and the place that loses it.
 * heading_from_first_paragraph builds a heading from the opening words of the first paragraph with
 * text, or returns no value if that sentence is too short.
 */
#include "text/repeats.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace repeats_test {

using Blocks = std::vector<Block>;
using Sections = std::vector<ArticleSection>;

ArticleSection section(std::string id, Blocks blocks) {
  ArticleSection s;
  s.id = std::move(id);
  s.heading = "Heading " + s.id;
  s.blocks = std::move(blocks);
  return s;
}

// Takes the sections by value, because the pass changes them in place, and returns the blocks of
// the section asked for.
Blocks after_pass(Sections sections, std::size_t which) {
  drop_repeated_article_sentences(sections, Language::english());
  return sections[which].blocks;
}

// Ten words, and all of them occur in the same order in the fourteen of kLong, so the two count as
// one statement in a shorter and a longer wording.
constexpr std::string_view kShort = "The export button saves the project as a video file.";
constexpr std::string_view kLong =
    "Then the export button saves the project as a video file in one click.";

TEST(DropRepeatedArticleSentences, LongerWordingMovesIntoTheEarlierParagraph) {
  Sections sections{
      section("s1", {Heading{3, "Export"}, Paragraph{std::string(kShort) + " Nothing else."}}),
      section("s2", {Paragraph{std::string(kLong) + " Sharing takes a minute."},
                     Figure{"f1", "Export", "Export"}}),
  };
  drop_repeated_article_sentences(sections, Language::english());
  // The longer sentence takes the exact place of the shorter one, and "Nothing else." still
  // follows it. The heading and the figure's caption, both "Export", take no part.
  EXPECT_EQ(sections[0].blocks,
            (Blocks{Heading{3, "Export"}, Paragraph{std::string(kLong) + " Nothing else."}}));
  EXPECT_EQ(sections[1].blocks,
            (Blocks{Paragraph{"Sharing takes a minute."}, Figure{"f1", "Export", "Export"}}));
}

TEST(DropRepeatedArticleSentences, EqualOrShorterRepeatsLeaveTheEarlierWording) {
  // The index 0 asks for the first section: the longer wording already stands there and must
  // survive the shorter repeat.
  const Blocks s2 = after_pass({section("s1", {Paragraph{std::string(kLong)}}),
                                section("s2", {Paragraph{std::string(kShort)}})},
                               0);
  EXPECT_EQ(s2, (Blocks{Paragraph{std::string(kLong)}}));
  // The two sentences differ in case and final mark alone, so they are equal in length and the
  // earlier form stays as it was.
  Sections same{section("s1", {Paragraph{"Alpha beta gamma delta epsilon."}}),
                section("s2", {Paragraph{"alpha beta gamma delta epsilon!"}})};
  drop_repeated_article_sentences(same, Language::english());
  EXPECT_EQ(same[0].blocks, (Blocks{Paragraph{"Alpha beta gamma delta epsilon."}}));
  EXPECT_EQ(same[1].blocks, Blocks{});  // a paragraph made only of repeats goes
}

TEST(DropRepeatedArticleSentences, FourWordSentencesAreNeverRepeatsNorMatches) {
  // Four words are too few in both roles. The second section keeps its exact copy of the first
  // sentence, and the sentence of five words next to it is not taken for a longer wording of the
  // four.
  Sections sections{
      section("s1", {Paragraph{"Export saves the file."}}),
      section("s2", {Paragraph{"Export saves the file. Export saves the file now."}})};
  drop_repeated_article_sentences(sections, Language::english());
  EXPECT_EQ(sections[1].blocks,
            (Blocks{Paragraph{"Export saves the file. Export saves the file now."}}));
}

TEST(DropRepeatedArticleSentences, RepeatBeforeAPronounStaysAndIsRemembered) {
  const std::string x = "Alpha beta gamma delta epsilon.";
  // y contains all of x and would normally move up into the first section. "They help." leans on
  // the sentence before it, so y has to stay where it is. z shares just "Delta epsilon" with x but
  // lies wholly within y, so its removal proves that y was remembered although it did not move.
  const std::string y = "Alpha beta gamma delta epsilon zeta eta theta iota.";
  const std::string z = "Delta epsilon zeta eta theta.";  // repeats y only
  Sections sections{section("s1", {Paragraph{x}}), section("s2", {Paragraph{y + " They help."}}),
                    section("s3", {Paragraph{z + " Done here today."}})};
  drop_repeated_article_sentences(sections, Language::english());
  EXPECT_EQ(sections[1].blocks, (Blocks{Paragraph{y + " They help."}}));
  EXPECT_EQ(sections[2].blocks, (Blocks{Paragraph{"Done here today."}}));
}

// Sentences that share a frame but each say something of their own stay:
// a list of definitions loses none of them.
TEST(DropRepeatedArticleSentences, ParallelSentencesAreNoRepeats) {
  const Blocks definitions{
      Paragraph{"In the formula, d is the number of days. And h is the number of hours per day."},
      List{{"r is the rate per hour in euros", "c is the rate per hour in dollars"}}};
  EXPECT_EQ(after_pass({section("s1", definitions)}, 0), definitions);
  // Saying the same again with a word more is a repeat, whatever the order.
  EXPECT_EQ(after_pass({section("s1", {Paragraph{"The price is the number of hours per day."}}),
                        section("s2", {Paragraph{"The price is the number of hours per day."}})},
                       1),
            Blocks{});
}

TEST(DropRepeatedArticleSentences, ListItemsTakePartLikeSentences) {
  const std::string item_long = std::string(kLong);
  // Wordings cross between block kinds: the list item kLong replaces the paragraph's kShort in the
  // first section. The item ending in "epsilon" there grows to the one ending in "zeta", and the
  // lower-case copy goes. The second list of s2 is then empty and disappears, while "Cheap plans"
  // is too short to match and the quote is left alone.
  Sections sections{
      section("s1", {Paragraph{std::string(kShort)}, List{{"Fast start",
                                                           "Alpha beta gamma delta "
                                                           "epsilon"}}}),
      section("s2", {List{{item_long, "Cheap plans", "alpha beta gamma delta epsilon"}},
                     List{{"Alpha beta gamma delta epsilon zeta"}}, Quote{"Said so.", 10}}),
  };
  drop_repeated_article_sentences(sections, Language::english());
  EXPECT_EQ(
      sections[0].blocks,
      (Blocks{Paragraph{item_long}, List{{"Fast start", "Alpha beta gamma delta epsilon zeta"}}}));
  EXPECT_EQ(sections[1].blocks, (Blocks{List{{"Cheap plans"}}, Quote{"Said so.", 10}}));
}

TEST(DropRepeatedArticleSentences, RepeatsInsideOneParagraphAndSpacing) {
  // What remains of a paragraph is joined with single spaces, which also turns the line break in
  // the second paragraph into a space although nothing was removed there. The empty paragraph
  // goes.
  Sections sections{section(
      "s1", {Paragraph{"  One two three four five.\nOne two three four five.  Six seven.  "},
             Paragraph{"First one here.\nSecond one here."}, Paragraph{""}})};
  drop_repeated_article_sentences(sections, Language::english());
  EXPECT_EQ(sections[0].blocks, (Blocks{Paragraph{"One two three four five. Six seven."},
                                        Paragraph{"First one here. Second one here."}}));
  Sections none;
  drop_repeated_article_sentences(none, Language::english());
  EXPECT_TRUE(none.empty());
}

TEST(HeadingFromFirstParagraph, FirstNineWordsOfTheFirstSentence) {
  struct Case {
    std::string_view name;
    Blocks blocks;
    // No value means that no heading could be made; an empty string is a different result,
    // expected for a paragraph of punctuation alone.
    std::optional<std::string> heading;
  };
  const std::string long_text =
      "Setting up the new workspace takes about five minutes, and after that every change is "
      "saved.";
  // Blocks other than paragraphs and blank paragraphs are skipped, but the first paragraph with
  // text settles the matter: after "Two words." neither its next sentence nor the next paragraph
  // is tried. Punctuation goes at the end and stays inside, as in "So, the new plan". A combining
  // accent at the end is part of its letter and must not be trimmed with the full stop.
  for (const auto& c : std::to_array<Case>({
           {"nine words",
            {Paragraph{long_text}},
            "Setting up the new workspace takes about five minutes"},
           {"capital", {Paragraph{"so, the new plan."}}, "So, the new plan"},
           {"full upper mapping", {Paragraph{"\u00DFig is nice"}}, "SSig is nice"},
           {"two words",
            {Paragraph{"Two words. " + long_text}, Paragraph{long_text}},
            std::nullopt},
           {"skips blocks and empty paragraphs",
            {Heading{3, "H"}, Figure{"f", "c", "a"}, Paragraph{"  "}, Paragraph{long_text}},
            "Setting up the new workspace takes about five minutes"},
           {"only punctuation", {Paragraph{"- - -"}}, ""},
           {"no paragraph", {List{{long_text}}}, std::nullopt},
           {"japanese words",
            {Paragraph{"このエディタは書き出しがとても速く、大きなファイルでも数秒で終わります。"}},
            "このエディタは書き出しがとても速く、大きな"},
           {"japanese, three words", {Paragraph{"速い。"}}, std::nullopt},
           {"decomposed letter at the end",
            {Paragraph{"we love the cafe\u0301."}},
            "We love the cafe\u0301"},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heading_from_first_paragraph(c.blocks, Language::english()), c.heading);
  }
  // Three words are just enough, against the two that give no heading above.
  EXPECT_EQ(heading_from_first_paragraph({Paragraph{"A b c."}}, Language::english()), "A b c");
}

}  // namespace repeats_test
}  // namespace quillory::text
