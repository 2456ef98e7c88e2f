/*
 * Follows a product name from a video title into the article text. strip_title_tail cuts the title
 * down to the name, unify_name_spellings compares the forms of that name in the article and
 * returns pairs of a form to replace and the form to use, and replace_whole_words carries out such
 * pairs. normalize_name_spelling works on the text directly, given the name. Many rows expect the
 * input back unchanged, because a wrong rewrite of a name is what these functions must avoid.
 */
#include "text/names.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace names_test {

using Pairs = std::vector<NameSpelling>;

TEST(StripTitleTail, KeepsTheNameBeforeSeparatorsAndGenericWords) {
  struct Case {
    std::string_view title, name;
  };
  // The first row is cut at the bar, which leaves "Acme Studio 3 Review", and then loses its
  // generic last word. A hyphen separates when it has spaces around it, so "Acme-Studio" stays
  // whole, and "tips" is not among the generic words. White space is squeezed on the way.
  for (const auto& c : std::to_array<Case>({
           {"Acme Studio 3 Review | Full Walkthrough", "Acme Studio 3"},
           {"Acme Studio - Tutorial", "Acme Studio"},
           {"Acme Studio: The Complete Walkthrough", "Acme Studio"},
           {"Acme Studio New", "Acme Studio"},
           {"Acme Studio\u2014Overview", "Acme Studio"},
           {"Acme Studio \u2013 demo", "Acme Studio"},
           {"  Acme   Studio  Review  Update ", "Acme Studio"},
           {"Review", "Review"},
           {"New Demo Review", "New"},  // only generic words: the first stays
           {"Acme-Studio tips", "Acme-Studio tips"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(strip_title_tail(c.title), c.name);
  }
}

TEST(UnifyNameSpellings, PrefersTheScreenSpellingThenTheMoreFrequentOne) {
  const std::string_view article =
      "Acme Studio opens fast. Acme Studio saves. Then Acme Studio exports. AcmeStudio wins.";
  // The article has "Acme Studio" three times and "AcmeStudio" once, yet the single form wins
  // because the screen text shows it. Without screen text, in the next check, the count of three
  // decides.
  EXPECT_EQ(unify_name_spellings(article, "AcmeStudio", "File | AcmeStudio | Help"),
            (Pairs{{"Acme Studio", "AcmeStudio"}}));
  EXPECT_EQ(unify_name_spellings(article, "AcmeStudio", ""),
            (Pairs{{"AcmeStudio", "Acme Studio"}}));
  // A one-word name without an inner capital gives no key.
  EXPECT_EQ(unify_name_spellings("Acme and ACME and Acme.", "Acme", ""), Pairs{});
  // Without a title there is no name to look for, whatever the screen shows.
  EXPECT_EQ(unify_name_spellings(article, "", "AcmeStudio"), Pairs{});
}

TEST(UnifyNameSpellings, CanonicallyEqualFormsAreOneName) {
  // The title's name decomposed, the article's composed: one key in NFC.
  EXPECT_EQ(unify_name_spellings("Zo\u00EB Studio opens. Zo\u00EB Studio saves. Zoe\u0308 Studio.",
                                 "Zoe\u0308 Studio", ""),
            (Pairs{{"Zoe\u0308 Studio", "Zo\u00EB Studio"}}));
}

TEST(UnifyNameSpellings, EqualCountsPreferTheLongerFormAndSortLongestFirst) {
  // "Acme Studio" occurs twice and the other two forms once each, so both are mapped to it. "ACME
  // Studio" has 11 characters and "AcmeStudio" 10, which sets the order of the pairs.
  const std::string_view article = "ACME Studio, AcmeStudio and Acme Studio, then Acme Studio.";
  EXPECT_EQ(unify_name_spellings(article, "Acme Studio", ""),
            (Pairs{{"ACME Studio", "Acme Studio"}, {"AcmeStudio", "Acme Studio"}}));
  // Same counts: the longer form wins.
  EXPECT_EQ(unify_name_spellings("AcmeStudio or Acme Studio", "Acme Studio", ""),
            (Pairs{{"AcmeStudio", "Acme Studio"}}));
}

TEST(ReplaceWholeWords, RewritesWholeWordsOutsideAddresses) {
  const Pairs pairs{{"AcmeStudio", "Acme Studio"}};
  struct Case {
    std::string_view in, out;
  };
  // Punctuation after the name ends the word, but a letter on either side, or a dot or slash that
  // ties it to an address or file name, protects it.
  for (const auto& c : std::to_array<Case>({
           {"AcmeStudios and AcmeStudio", "AcmeStudios and Acme Studio"},
           {"AcmeStudio, AcmeStudio!", "Acme Studio, Acme Studio!"},
           {"see acme.io/AcmeStudio or www.AcmeStudio.com",
            "see acme.io/AcmeStudio or "
            "www.AcmeStudio.com"},
           {"file.AcmeStudio stays", "file.AcmeStudio stays"},
           {"MyAcmeStudio", "MyAcmeStudio"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(replace_whole_words(c.in, pairs), c.out);
  }
  EXPECT_EQ(replace_whole_words("AcmeStudio", {}), "AcmeStudio");
  // An empty find would match at every position, so such a pair has to be ignored.
  EXPECT_EQ(replace_whole_words("AcmeStudio", {{"", "x"}}), "AcmeStudio");
}

TEST(NormalizeNameSpelling, ProInsideTheNameGoesAndAbbreviationsGo) {
  struct Case {
    std::string_view in, out;
  };
  // "Pro" goes only where the rest of the name follows, and the result takes the spelling of the
  // name given, as "acmepro studio" shows. Capitals before the full name go when there are two or
  // three of them ("AI", "XYZ"); four, as in "ABCD", stay, and so do those before "Acme Studios",
  // which is another word.
  for (const auto& c : std::to_array<Case>({
           {"AcmePro Studio and Acme Pro Studio.", "Acme Studio and Acme Studio."},
           {"Try acmepro studio today.", "Try Acme Studio today."},
           // Without every word of the name it may be another edition.
           {"Try acmepro today.", "Try acmepro today."},
           {"Acme Pro, then ACME PRO.", "Acme Pro, then ACME PRO."},
           {"Acme Professional Studio", "Acme Professional Studio"},
           {"see acme.io/acmepro-studio", "see acme.io/acmepro-studio"},
           {"\u0130 acmepro studio",
            "\u0130 Acme Studio"},  // lower-casing grows the first character
           {"the XYZ Acme Studio.", "the Acme Studio."},
           {"the AI Acme Studio", "the Acme Studio"},
           {"the AI  Acme Studio", "the AI  Acme Studio"},  // the piece after AI is empty
           {"the ABCD Acme Studio", "the ABCD Acme Studio"},
           {"the AI Acme Studios", "the AI Acme Studios"},
           {"AI", "AI"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_name_spelling(c.in, "Acme Studio"), c.out);
  }
  // With a name of one word neither rule applies: both "XYZ" and "acmepro" stay.
  EXPECT_EQ(normalize_name_spelling("the XYZ Acme and acmepro", "Acme"),
            "the XYZ Acme and acmepro");
  // The name and the text compare in NFC.
  EXPECT_EQ(normalize_name_spelling("Try Zo\u00EBPro Studio today.", "Zoe\u0308 Studio"),
            "Try Zo\u00EB Studio today.");
  EXPECT_EQ(normalize_name_spelling("the XYZ Zoe\u0308 Studio.", "Zo\u00EB Studio"),
            "the Zo\u00EB Studio.");
}

TEST(NormalizeNameSpelling, NameWithProAsSecondWordIsNotRepeated) {
  EXPECT_EQ(
      normalize_name_spelling("Acme Pro Studio is fast. acme pro  studio too.", "Acme Pro Studio"),
      "Acme Pro Studio is fast. acme pro  studio too.");
  // One "Pro" belongs to this name, so just the extra one goes, and the shorter "Acme Pro" is not
  // filled up to the full name.
  EXPECT_EQ(
      normalize_name_spelling("Acme Pro costs less. Try Acme Pro Pro Studio.", "Acme Pro Studio"),
      "Acme Pro costs less. Try Acme Pro Studio.");
}

// The name is the head of the video title, which may be a whole phrase or
// carry the downloader's number: a product name the writer wrote is never
// replaced by it.
TEST(NormalizeNameSpelling, AHeadOfTheTitleNeverReplacesAName) {
  struct Case {
    std::string_view title, in;
  };
  // The bar and the colon cut these titles, but what is left can still hold more than the name,
  // such as "2" after "Caixa Mágica".
  for (const auto& c : std::to_array<Case>({
           {"Notely 4.0 is here: offline mode and a new price",
            "Notely Pro syncs offline; NotelyPro costs 5 \u20AC."},
           {"Notely review (1)", "Is Notely Pro worth it? Notely pro is cheaper."},
           {"Caixa Mágica 2 | análise", "A Caixa Pro funciona offline."},
       })) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(normalize_name_spelling(c.in, strip_title_tail(c.title)), c.in);
  }
}

}  // namespace names_test
}  // namespace quillory::text
