/*
 * Checks the removal of article statements whose numbers the video does not support. Numbers are
 * read from the blocks and put to a known-number test by value; a sentence, a list item or, in
 * English, a single clause goes when one of its numbers is unknown. The result carries the kept
 * blocks, the removed texts and the numbers, from which the warning and the removal records are
 * made. The last test runs the whole path with a set built from spoken words.
 */
#include "text/unbacked_numbers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::text {
namespace unbacked_numbers_test {

using Blocks = std::vector<Block>;

TEST(DropUnknownNumberSentences, SentencesAndItemsWithAnUnknownNumberGo) {
  // The predicate sees the normalized value as text, so the units beside a number play no part
  // here.
  const auto known = [](const NumberReading& n) { return n.value == "12" || n.value == "3"; };
  const Blocks blocks = {
      Heading{3, "Up to 40 kg"},  // headings are not read
      Paragraph{"Mount it 12 cm apart. It holds up to 40 kg. Drill 3 holes."},
      Quote{"it holds 40 kilos", 0},
      List{{"Holds 40 kg or 55 kg", "Use 3 screws", "Wait 55 minutes"}},
  };
  // One sentence and two list items go, which makes the 3 in the warning. The quote keeps its 40,
  // as does the heading. 40 and 55 each occur in two removed texts or list entries but are named
  // once, in order of first appearance.
  const UnknownNumbers dropped = drop_unknown_number_sentences(blocks, known, Language::english());
  EXPECT_EQ(dropped.blocks,
            (Blocks{Heading{3, "Up to 40 kg"}, Paragraph{"Mount it 12 cm apart. Drill 3 holes."},
                    Quote{"it holds 40 kilos", 0}, List{{"Use 3 screws"}}}));
  EXPECT_EQ(dropped.numbers, (std::vector<std::string>{"40", "55"}));
  EXPECT_EQ(unknown_numbers_warning(dropped),
            "3 sentence(s) were removed because the video never gives these numbers: 40, 55.");

  const UnknownNumbers none =
      drop_unknown_number_sentences({Paragraph{"Use 3 screws."}}, known, Language::english());
  EXPECT_EQ(none.blocks, (Blocks{Paragraph{"Use 3 screws."}}));
  // With nothing removed the warning is empty, so a caller can test for that.
  EXPECT_EQ(unknown_numbers_warning(none), "");
}

// One unbacked clause takes only itself: the sentence keeps its true facts.
TEST(DropUnknownNumberSentences, OnlyTheClauseWithTheUnknownNumberGoes) {
  const auto known = [](const NumberReading& n) { return n.value == "7" || n.value == "40"; };
  struct Case {
    std::string_view in, out, dropped;
  };
  // Clauses part at a semicolon or at a comma with "and" or "but". The kept rest is made a
  // sentence again: "it opens at 7" gets its capital, and the joint before a removed clause goes
  // with it. The plain "and" in the last case does not part anything, so the whole sentence falls.
  for (const Case& c : std::to_array<Case>({
           {"The shop opens at 7 and sells 40 teas, and it has 300 seats.",
            "The shop opens at 7 and sells 40 teas.", "it has 300 seats."},
           {"It has 300 seats; it opens at 7.", "It opens at 7.", "It has 300 seats"},
           {"It opens at 7, but a pot costs 9 euros, and 40 teas are on the list.",
            "It opens at 7, and 40 teas are on the list.", "a pot costs 9 euros"},
           {"It has 300 seats and 12 tables.", "", "It has 300 seats and 12 tables."},
       })) {
    SCOPED_TRACE(c.in);
    const UnknownNumbers dropped = drop_unknown_number_sentences(
        {Heading{3, "Shop"}, Paragraph{std::string(c.in)}}, known, Language::english());
    // When its only paragraph disappears, the heading above it goes too, so no empty section is
    // left.
    const Blocks want =
        c.out.empty() ? Blocks{} : Blocks{Heading{3, "Shop"}, Paragraph{std::string(c.out)}};
    EXPECT_EQ(dropped.blocks, want);
    EXPECT_EQ(dropped.dropped, std::vector<std::string>{std::string(c.dropped)});
  }
  // The clause rule is built on English joints: other languages lose the sentence.
  const UnknownNumbers german = drop_unknown_number_sentences(
      {Paragraph{"Es öffnet um 7, and es hat 300 Plätze."}}, known, Language("de"));
  // 7 is known here and only 300 is not, yet the whole sentence is lost, even though it contains
  // ", and".
  EXPECT_EQ(german.blocks, Blocks{});
  const UnknownNumbers cut = drop_unknown_number_sentences(
      {Paragraph{"It opens at 7; it has 300 seats. It seats 55."}}, known, Language::english());
  // From the first sentence only the clause with 300 goes; the second sentence goes whole. They
  // are counted apart.
  EXPECT_EQ(unknown_numbers_warning(cut),
            "1 sentence(s) and 1 clause(s) were removed because the video never gives these "
            "numbers: 300, 55.");
  // The reason lists the numbers of the whole run, so 55 appears although this clause only has
  // 300.
  EXPECT_EQ(unknown_number_removals(cut).at(0),
            (writing::Removal{.pass = "drop_unknown_number_sentences",
                              .part = "",
                              .text = "it has 300 seats.",
                              .reason = "the video never gives these numbers: 300, 55"}));
}

// The rule the three passes share: the known set is asked by value, and
// the warning names each number as the article writes it.
TEST(DropUnknownNumbersWithWarning, AsksTheSetAndWarnsInTheArticlesSpelling) {
  NumberSet known;
  // The words are stored as the values 12.5 and 30, so the article's "12,5" and "30" match
  // although no digits were spoken.
  known.add_text("Der Rahmen trägt zwölf Komma fünf Kilo, das Regal dreißig.", Language("de"));
  std::vector<std::string> warnings{"earlier"};
  std::vector<writing::Removal> removals;
  const Blocks kept = drop_unknown_numbers_with_warning(
      {Paragraph{"Der Rahmen trägt 12,5 kg. Das Regal trägt 45,5 kg."},
       List{{"30 kg gesamt", "1.000 kg gesamt"}}},
      known, Language("de"), warnings, removals);
  // 45,5 and 1.000 were never said. The first costs only its sentence, the second only its list
  // item.
  EXPECT_EQ(kept, (Blocks{Paragraph{"Der Rahmen trägt 12,5 kg."}, List{{"30 kg gesamt"}}}));
  // The new warning is appended, so what earlier passes reported must survive.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"earlier",
                                      "2 sentence(s) were removed because the video never gives "
                                      "these numbers: 45,5, 1.000."}));

  std::vector<std::string> none;
  std::vector<writing::Removal> no_removals;
  EXPECT_EQ(drop_unknown_numbers_with_warning({Paragraph{"Es trägt 30 kg."}}, known, Language("de"),
                                              none, no_removals),
            (Blocks{Paragraph{"Es trägt 30 kg."}}));
  // A run that removes nothing must leave both lists untouched, without an empty warning.
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(no_removals.empty());
}

}  // namespace unbacked_numbers_test
}  // namespace quillory::text
