/*
 * Exercises helpers that compare, classify and pick out words in running text. Several of them set
 * aside the punctuation around a word before judging its letters, and work on characters rather
 * than bytes, so accented letters need their own rows. Each test gives one function a table or a
 * few short texts and compares the complete result, including what comes back for empty input.
 */
#include "text/words.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace words_test {

TEST(MatchLeadingCase, LowersOnlyAndKeepsInnerCapitals) {
  struct Case {
    std::string_view old_word, new_word, out;
  };
  // DevOps keeps its first capital because it has another one further in. An old word without
  // letters, such as -- or the empty string, gives no case to follow, so the new word is left as
  // it is.
  for (const auto& c : std::to_array<Case>({
           {"setup", "Setup", "setup"},
           {"Setup", "setup", "setup"},  // never raises
           {"setup", "DevOps", "DevOps"},
           {"setup", "Éclair", "éclair"},
           {"--", "Word", "Word"},
           {"(setup", "\"Word\"", "\"word\""},  // cores decide; first letter lowered
           {"", "Word", "Word"},
       })) {
    SCOPED_TRACE(c.old_word);
    EXPECT_EQ(match_leading_case(c.old_word, c.new_word), c.out);
  }
}

TEST(EditDistance, CountsCharacterEdits) {
  struct Case {
    std::string_view a, b;
    std::size_t d;
  };
  // From flaw to lawn takes 2 edits: drop the f, then add an n at the end. When one side is empty,
  // the distance is the length of the other.
  for (const auto& c : std::to_array<Case>({
           {"flaw", "lawn", 2},
           {"", "abc", 3},
           {"abc", "", 3},
           {"same", "same", 0},
           {"kitten", "sitting", 3},
           {"café", "cafe", 1},  // one character, not two bytes
       })) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(edit_distance(c.a, c.b), c.d);
  }
}

TEST(QuotedPassages, AnyQuoteClosesAnyOther) {
  using Texts = std::vector<std::string>;
  // The last quote mark has no partner, so the text after it is not a passage.
  EXPECT_EQ(quoted_passages("say \u201Cship it\u201D and \"test it\" or \"open"),
            (Texts{"ship it", "test it"}));
  // A pair with nothing between its marks still counts and gives one empty passage, whereas an
  // empty text gives an empty list.
  EXPECT_EQ(quoted_passages("a \"\" b"), Texts{""});
  EXPECT_EQ(quoted_passages("\u201Dodd\""), Texts{"odd"});
  EXPECT_EQ(quoted_passages(""), Texts{});
}

TEST(IsCapitalisedWord, NamesInitialsAndTitles) {
  struct Case {
    std::string_view word;
    bool capitalised;
  };
  // A lone capital needs its full stop to pass as an initial: "J." does, "A" does not. Otherwise a
  // small letter has to come second, which is why MacLeod passes despite its later capital and
  // HTML fails at the T.
  for (const auto& c : std::to_array<Case>({
           {"J.", true},
           {"Dr.", true},
           {"MacLeod", true},
           {"Zoë", true},
           {"\"Paris\",", true},
           {"O'neil", false},  // second character is an apostrophe
           {"D'Arcy", false},
           {"HTML", false},
           {"eBook", false},
           {"Berlin2", false},
           {"A", false},
           {"", false},
       })) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_capitalised_word(c.word), c.capitalised);
  }
}

TEST(IsInsideAddress, DotsSlashesAndSchemes) {
  struct Case {
    std::string_view text, match;
    bool inside;
  };
  for (const auto& c : std::to_array<Case>({
           {"visit quillory.io today", "quillory", true},
           {"mail me@quillory now", "quillory", true},
           {"see docs/quillory now", "quillory", true},
           {"at https://quillory now", "quillory", true},
           {"at wwwquillory now", "quillory", true},
           {"I use quillory. Then", "quillory", false},  // full stop and a space
           {"I use quillory.", "quillory", false},
           {"quillory is here", "quillory", false},
       })) {
    SCOPED_TRACE(c.text);
    // The function takes the match as a byte range whose end is one past its last byte. find
    // returns the first hit, so a row's text should hold its match only once.
    const std::size_t start = c.text.find(c.match);
    EXPECT_EQ(is_inside_address(c.text, start, start + c.match.size()), c.inside);
  }
}

TEST(CapitalisedRuns, RunsOfOneToThreeWords) {
  // Each capitalised word starts runs of one, two and three words as far as the capitals last, so
  // four words give 3 + 3 + 2 + 1 = 9 runs, ordered by start and then by length. The key is the
  // run in lower case without its spaces. The small "now" joins no run.
  const std::vector<CapitalisedRun> expected{
      {"open", "Open"},
      {"opendata", "Open Data"},
      {"opendatastudio", "Open Data Studio"},
      {"data", "Data"},
      {"datastudio", "Data Studio"},
      {"datastudiotools", "Data Studio Tools"},
      {"studio", "Studio"},
      {"studiotools", "Studio Tools"},
      {"tools", "Tools"},
  };
  EXPECT_EQ(capitalised_runs("Open Data Studio Tools now"), expected);
  // Brackets are dropped from the shown text as well as the key, and no run joins the two names
  // across the dashes.
  EXPECT_EQ(capitalised_runs("(Élan) -- Vital"),
            (std::vector<CapitalisedRun>{{"élan", "Élan"}, {"vital", "Vital"}}));
  EXPECT_EQ(capitalised_runs(""), std::vector<CapitalisedRun>{});
  // A decomposed letter stays in its word; the key is in NFC.
  EXPECT_EQ(capitalised_runs("Zoe\u0308."),
            (std::vector<CapitalisedRun>{{"zo\u00EB", "Zoe\u0308"}}));
}

TEST(StartsWithPronoun, FirstAlphanumericWord) {
  struct Case {
    std::string_view text;
    bool pronoun;
  };
  // The first word ends at an apostrophe, so "It's" counts as "It", but it must match in full:
  // "Hers" is not "Her". Text without a letter or digit has no first word and gives false.
  for (const auto& c : std::to_array<Case>({
           {"It is fast", true},
           {"They said", true},
           {"It's done", true},
           {"\"Her\" idea", true},
           {"Thesis first", false},
           {"Hers too", false},
           {"-- !", false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(starts_with_pronoun(c.text), c.pronoun);
  }
}

}  // namespace words_test
}  // namespace quillory::text
