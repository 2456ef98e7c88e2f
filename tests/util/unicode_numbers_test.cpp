/*
 * Checks number reading that depends on script and language: single digits and signs, written
 * numbers with locale marks, and numbers spoken as words. Values come back as text with a dot for
 * decimals and no grouping, so they compare exactly, without rounding. A spoken number also
 * carries its kind and how many words it used, which tells a caller where the number ends.
 */
#include "util/unicode_numbers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/unicode.hpp"

namespace quillory::util::unicode {

// Found by the test library through the type's namespace.
void PrintTo(const SpokenNumber& n, std::ostream* out) {
  *out << n.value << " in " << n.words << " words, kind " << static_cast<int>(n.kind);
}

namespace {

TEST(UnicodeNumbers, DigitsAndSignsOfAnyScript) {
  EXPECT_EQ(digit_value(U'7'), 7);
  EXPECT_EQ(digit_value(U'\u0667'), 7);   // Arabic-Indic
  EXPECT_EQ(digit_value(U'\u06F7'), 7);   // Persian
  EXPECT_EQ(digit_value(U'\u096D'), 7);   // Devanagari
  EXPECT_EQ(digit_value(U'\uFF17'), 7);   // full width
  EXPECT_EQ(digit_value(U'\u2466'), -1);  // circled seven is no decimal digit
  // -1 stands for "not a digit", since 0 is itself a digit's value.
  EXPECT_EQ(digit_value(U'x'), -1);
  EXPECT_TRUE(is_percent_sign(U'\u066A'));
  EXPECT_FALSE(is_percent_sign(U'\u2030'));  // per mille
  EXPECT_TRUE(is_currency_sign(U'\u20AB'));
  EXPECT_FALSE(is_currency_sign(U'#'));
  EXPECT_TRUE(groups_digits_with_spaces("fr"));
  EXPECT_TRUE(groups_digits_with_spaces("cs"));
  EXPECT_FALSE(groups_digits_with_spaces("en"));
}

// The locale's marks decide; a run its strict parsing does not read
// whole has no value here.
TEST(UnicodeNumbers, LocaleNumberValueReadsTheLocalesMarksStrictly) {
  struct Case {
    std::string_view locale;
    std::string_view run;
    std::optional<std::string> value;
  };
  // The same marks mean different things by locale. "3.49" has no value in German, where a dot
  // groups and 49 is not three digits; "12,5" fails in English for the same reason. Hindi groups
  // the last three digits and then twos, so "1,23,456" is 123456.
  for (const Case& c : std::to_array<Case>({
           {"en", "1,299.99", "1299.99"},
           {"en", "12,5", std::nullopt},
           {"de", "12.500", "12500"},
           {"de", "3,49", "3.49"},
           {"de", "3.49", std::nullopt},
           {"fr", "12\u202F500,5", "12500.5"},
           {"pl", "25 000", "25000"},
           {"ar", "\u0661\u0662\u066B\u0665", "12.5"},
           {"hi", "1,23,456", "123456"},
       })) {
    EXPECT_EQ(locale_number_value(c.run, c.locale), c.value) << c.locale << " " << c.run;
  }
}

// ICU's lenient parse glues words and reads prefixes; what it reads is
// only taken when the rules say it back the same.
TEST(UnicodeNumbers, SpokenNumbersAreTheLongestRunTheRulesSayBack) {
  struct Case {
    std::string_view locale;
    std::string_view words;
    std::optional<SpokenNumber> number;
  };
  using K = SpokenKind;
  // "five ten" stops after five, as no single number is said that way, while "twenty nineteen" is
  // taken whole as a year. The count leaves out what follows the number, so "twenty five users"
  // uses 2 words.
  for (const Case& c : std::to_array<Case>({
           {"en", "twenty five users", SpokenNumber{"25", 2, K::cardinal}},
           {"en", "five ten", SpokenNumber{"5", 1, K::cardinal}},
           {"en", "twenty nineteen", SpokenNumber{"2019", 2, K::year}},
           {"en", "twenty forty five", SpokenNumber{"2045", 3, K::year}},
           {"en", "twenty oh five",
            SpokenNumber{"20", 1, K::cardinal}},  // rules say "two thousand five"
           {"en", "two point five cups", SpokenNumber{"2.5", 3, K::cardinal}},
           {"en", "twenty-first of June", SpokenNumber{"21", 1, K::ordinal}},
           {"en", "nineteen ninety-nine", SpokenNumber{"1999", 2, K::year}},
           {"en", "someone", std::nullopt},
           {"de", "zweitausendfünfhundert Euro", SpokenNumber{"2500", 1, K::cardinal}},
           {"pl", "Dwadzieścia pięć tysięcy złotych", SpokenNumber{"25000", 3, K::cardinal}},
           {"ar", "خمسة وعشرون", SpokenNumber{"25", 2, K::cardinal}},
       })) {
    std::vector<std::string> words;
    // Only white space separates words here, so "twenty-first" and a German compound each count as
    // 1.
    for (std::string_view w : split_white_space(c.words)) words.emplace_back(w);
    EXPECT_EQ(read_spoken_number(words, c.locale), c.number) << c.locale << " " << c.words;
  }
}

TEST(UnicodeNumbers, WordsTheLocaleSaysNumbersAndMoneyWith) {
  EXPECT_TRUE(starts_number("Forty", "en"));
  // Some words may stand inside a number but not begin one: "and" passes here and fails
  // starts_number.
  EXPECT_TRUE(is_number_word("and", "en"));
  EXPECT_FALSE(starts_number("and", "en"));
  EXPECT_FALSE(is_number_word("someone", "en"));
  EXPECT_TRUE(starts_number("zweitausendfünfhundert", "de"));
  // The word begins with "ein", German for one, but a matching prefix is not enough.
  EXPECT_FALSE(is_number_word("einfach", "de"));
  EXPECT_TRUE(starts_number("piec", "pl"));  // folded "pięć"
  EXPECT_TRUE(is_currency_word("dollars", "en"));
  EXPECT_TRUE(is_currency_word("korun", "cs"));
  EXPECT_TRUE(is_currency_word("CHF", "de"));
  EXPECT_FALSE(is_currency_word("users", "en"));
  // Each phrase is a list of words, so this is one phrase of two words, not two phrases.
  EXPECT_EQ(percent_phrases("es"), (std::vector<std::vector<std::string>>{{"por", "ciento"}}));
  EXPECT_EQ(ordinal_in_digits(21, "en"), "21st");
  EXPECT_EQ(ordinal_in_digits(21, "de"), "21.");
  EXPECT_EQ(fold_word("Pięć"), "piec");
  // Folding lowers case and drops marks, here the hamza under the alef, so spellings with and
  // without them match.
  EXPECT_EQ(fold_word("إثنا"), "اثنا");
}

}  // namespace
}  // namespace quillory::util::unicode
