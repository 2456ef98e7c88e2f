/*
 * Pins down two text functions with fixed inputs. fix_text_mechanics takes a text and a Language
 * and returns it with spacing, doubled words and sentence capitals put right; its tables set near
 * misses beside the inputs that change. apply_correction takes a text and a list of corrections
 * and returns the new text with a count of those it took. The table for it compares both members,
 * so a refused correction must leave the text as it was.
 */
#include "text/mechanics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/strings.hpp"

namespace quillory::text {
namespace mechanics_test {

// A mark loses the space before it unless a digit or more dots follow, so "5 .5" and "Wait ..."
// stay. A space goes in after a dot between a small letter and a capital ("works.The"), but not in
// "one.two" or "A.B". Commas and semicolons get theirs between letters, not between digits.
TEST(FixTextMechanics, SpacingDoubledWordsCapitalsAndAbbreviations) {
  struct Case {
    std::string_view in, out;
  };
  // Doubled words match without regard to case and the first spelling stays, so "The the" gives
  // "The". Pairs that can be proper English, such as "had had", are kept, as are pairs with a full
  // stop or colon between them. A new sentence gets its capital even across a line break, but not
  // after an ellipsis, a closing quote or an abbreviation such as "e.g.", and the start of the
  // text is left alone.
  for (const auto& c : std::to_array<Case>({
           // spacing
           {"Really ?", "Really?"},
           {"Hello , world", "Hello, world"},
           {"The price is 5 .5", "The price is 5 .5"},
           {"Wait ...", "Wait ..."},
           {"It works.The end", "It works. The end"},
           {"one.Two", "one. Two"},
           {"one.two", "one.two"},
           {"A.B", "A.B"},
           {"red,green;blue", "red, green; blue"},
           {"1,000 and 2;3", "1,000 and 2;3"},
           {"a  b   c", "a b c"},
           {" leading", " leading"},
           {"time: 5", "time: 5"},
           // doubled words
           {"the the tool", "the tool"},
           {"The the", "The"},
           {"the the the end", "the end"},
           {"really really good", "really good"},
           {"very very good", "very very good"},
           {"had had", "had had"},
           {"that that", "that that"},
           {"is is", "is is"},
           {"Stop. Stop.", "Stop. Stop."},
           {"10 10", "10 10"},
           {"Now: now", "Now: now"},
           {"go (go)", "go (go)"},  // two characters
           {"(tool) tool", "(tool)"},
           // capitals
           {"It works. and then", "It works. And then"},
           {"Wait... and then", "Wait... and then"},
           {"Done!  next", "Done! Next"},
           {"first line.\nsecond", "first line.\nSecond"},
           {"He said \"stop.\" and left", "He said \"stop.\" and left"},
           {"end. \u00DFig", "end. SSig"},
           {"start here", "start here"},
           // abbreviations
           {"e.g. this one", "e.g. this one"},
           {"e.g.  this one", "e.g. this one"},  // judged after the spaces are squeezed
           {"e.g. Apples, e.g. pears", "e.g. Apples, e.g. pears"},
           {"It ends, i.e. the end. so", "It ends, i.e. the end. So"},
           {"Take approx. two", "Take approx. two"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fix_text_mechanics(c.in, Language::english()), c.out);
  }
}

// French sets a space before marks such as ? and !, so that space stays, and "mot ,mot" is not
// touched on either side of its comma. Runs of spaces still shrink to one.
TEST(FixTextMechanics, FrenchKeepsTheSpaceBeforePunctuation) {
  const Language french("fr");
  EXPECT_EQ(fix_text_mechanics("Quoi ?", french), "Quoi ?");
  EXPECT_EQ(fix_text_mechanics("mot ,mot", french), "mot ,mot");
  EXPECT_EQ(fix_text_mechanics("Oui !  bien", french), "Oui ! bien");
  EXPECT_EQ(fix_text_mechanics("Quoi ?", Language::english()), "Quoi?");
}

// Outside English the writer's case stands, whatever word the dot ends
// (abbreviations no list holds: "vedr.", "kr.", "tys.", "ok."), and only
// English drops a doubled word; the spacing rules hold everywhere.
TEST(FixTextMechanics, OnlyEnglishChangesCaseOrWords) {
  struct Case {
    std::string_view language, in, out;
  };
  // The same pattern is judged by language: "10. luego" keeps its small letter in Spanish, while
  // "10. then" becomes "10. Then" in English.
  for (const auto& c : std::to_array<Case>({
           {"da", "Spørgsmål vedr. prisen besvares.", "Spørgsmål vedr. prisen besvares."},
           {"da", "Det koster 200 kr. om måneden.", "Det koster 200 kr. om måneden."},
           {"da", "Det sker den 5. juni.", "Det sker den 5. juni."},
           {"pl", "Kosztuje 5 tys. złotych.", "Kosztuje 5 tys. złotych."},
           {"pl", "Trwa ok. dwóch godzin.", "Trwa ok. dwóch godzin."},
           {"cs", "Vyjde 20. října.", "Vyjde 20. října."},
           {"de", "Das gilt z. B. für alle.", "Das gilt z. B. für alle."},
           {"tr", "Tamam. için de var.", "Tamam. için de var."},
           {"es", "Cuesta 10. luego sube.", "Cuesta 10. luego sube."},
           {"pl", "Działa.Dobrze  i szybko ,bez błędów", "Działa. Dobrze i szybko, bez błędów"},
           {"en", "It costs 10. then more.", "It costs 10. Then more."},
           {"en", "It works. and the the rest", "It works. And the rest"},
           // a word written twice is grammar outside English
           {"hi", "वह बार बार आता है।", "वह बार बार आता है।"},
           {"tr", "Uygulama güzel güzel çalışıyor.", "Uygulama güzel güzel çalışıyor."},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fix_text_mechanics(c.in, Language(c.language)), c.out);
  }
}

using Corrections = std::vector<writing::Correction>;

TEST(ApplyCorrection, EachCorrectionMustBeUniqueAndSmall) {
  const std::string_view text =
      "We use 3 aps daily, 3 apps weekly. The recieve button works and then stops.";
  struct Case {
    std::string_view name;
    std::string find, replace;
    bool applied;
  };
  // From a find of 12 characters, 8 more pass and 9 more do not. In the last two rows "recieve",
  // "button", "works" and "and" are replaced, which makes four words; "A" for "The" makes five and
  // is refused.
  for (const auto& c : std::to_array<Case>({
           {"misspelling", "recieve", "receive", true},
           {"word next to a number", "3 aps", "3 apps", true},
           {"number changed", "3 apps", "three apps", false},
           {"number added", "aps daily", "aps 2 daily", false},
           {"occurs twice", "s", "z", false},
           {"missing", "absent", "present", false},
           {"case-sensitive find", "RECIEVE", "receive", false},
           {"12 to 20 characters", "button works", "button works as well", true},
           {"12 to 21 characters", "button works", "button works as wells", false},
           {"sentence end added", "works and then", "works. And then", false},
           {"blank replace", "recieve", "  ", false},
           {"blank find", " ", "x", false},
           {"same", "recieve", "recieve", false},
           {"four words differ", "The recieve button works and", "The receive knob runs or", true},
           {"five words differ", "The recieve button works and", "A receive knob runs or", false},
       })) {
    SCOPED_TRACE(c.name);
    const Corrections one{{0, c.find, c.replace}};
    const CorrectedText out = apply_correction(text, one);
    EXPECT_EQ(out.applied, c.applied ? 1u : 0u);
    // A correction is taken when its find is unique, so replacing one occurrence gives the whole
    // expected text.
    EXPECT_EQ(out.text, c.applied ? replace_n(text, c.find, c.replace, 1) : std::string(text));
  }
}

TEST(ApplyCorrection, JapaneseWordsAreCountedOneByOne) {
  const std::string text = "書き出しはとても早く、設定も簡単です。";
  // One word fixed: taken. Five words rewritten: refused, though the text
  // has no white space to count.
  EXPECT_EQ(apply_correction(text, Corrections{{0, "とても早く", "とても速く"}}).applied, 1u);
  // The replacement is shorter than the find, 14 characters for 16, so the length limit cannot be
  // what refuses it.
  EXPECT_EQ(apply_correction(text, Corrections{{0, "書き出しはとても早く、設定も簡単",
                                                "料金はかなり高く、契約も複雑"}})
                .applied,
            0u);
}

TEST(ApplyCorrection, QuestionMarksOfEveryScriptAreSentenceEnds) {
  const std::string text = "هل هو مجاني؟ نعم هو مجاني";
  // Dropping the Arabic question mark would join two sentences. The Arabic comma added in the next
  // line is no sentence end, so that change passes.
  EXPECT_EQ(apply_correction(text, Corrections{{0, "مجاني؟ نعم", "مجاني نعم"}}).applied, 0u);
  EXPECT_EQ(apply_correction(text, Corrections{{0, "نعم هو", "نعم، هو"}}).applied, 1u);
}

TEST(ApplyCorrection, LengthLimitGrowsWithTheFindAndLaterCorrectionsSeeEarlierOnes) {
  const std::string a27(27, 'a');
  // 27 characters may grow by 9 but not by 10, a wider margin than the 8 allowed for a find of 12.
  EXPECT_EQ(apply_correction(a27, Corrections{{0, a27, a27 + std::string(9, 'b')}}).applied, 1u);
  EXPECT_EQ(apply_correction(a27, Corrections{{0, a27, a27 + std::string(10, 'b')}}).applied, 0u);
  const std::string a30(30, 'a');
  EXPECT_EQ(apply_correction(a30, Corrections{{0, a30, std::string(20, 'a')}}).applied, 1u);

  // The second find exists only after the first correction has turned "teh cat sat" into "the cat
  // sat", so the order matters. "dog" is nowhere in the text and is passed over, which leaves a
  // count of 2.
  const Corrections chain{
      {1, "teh cat", "the cat"}, {1, "the cat sat", "the cat sits"}, {1, "dog", "dogs"}};
  EXPECT_EQ(apply_correction("teh cat sat", chain), (CorrectedText{"the cat sits", 2}));
  EXPECT_EQ(apply_correction("", chain), (CorrectedText{"", 0}));
}

}  // namespace mechanics_test
}  // namespace quillory::text
