/*
 * Checks how numbers said in a video are matched with numbers written in an article. Said text
 * goes into a NumberSet, which may hold several readings of one phrase, while read_written_numbers
 * gives one reading for each number in digits. unknown_numbers then names the written values that
 * the set does not know. numbers_said_in_transcript builds a TextIndex from timed segments,
 * holding the normalised text, the place where each kept segment starts and the numbers, and
 * add_numbers_of_texts widens that set from further texts. Language runs through all of this,
 * since it decides what a dot, comma or space inside a number means.
 */
#include "text/numbers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "writing/article.hpp"

namespace quillory::text {
namespace numbers_test {

// A minimal transcript segment. numbers_said_in_transcript accepts this local type, so it depends
// on the member names and not on one fixed segment class.
struct Segment {
  int64_t start_ms = 0;
  std::string text;
};

// Builds a fresh set from one said text, so no reading carries over from one row to the next.
NumberSet heard(std::string_view text, std::string_view language) {
  NumberSet set;
  set.add_text(text, Language(language));
  return set;
}

TEST(NormalizeForMatch, KeepsLowerCaseLettersAndDigitsBetweenSingleSpaces) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Everything that is neither letter nor number becomes a gap, and a run of gaps becomes one
  // space with none at the ends; the apostrophe in "It's" therefore splits the word. Lower-casing
  // is not folding: "STRASSE" and "Straße" stay different words.
  for (auto c : std::to_array<Case>({
           {"It\u2019s 5 o'clock!", "it s 5 o clock"},
           {"  \u201CH\u00E9llo,\n  WORLD\u201D  ", "h\u00E9llo world"},
           {"STRASSE Stra\u00DFe", "strasse stra\u00DFe"},
           {"x\u00B2 + \u216B", "x\u00B2 \u217B"},  // numeric characters are kept, lower-cased
           {"\u0130stanbul", "i\u0307stanbul"},     // full lower case: two characters
           {"--- ... !!!", ""},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_for_match(c.in), c.out);
  }
}

// What the video says (in words or digits, in its language) against what
// the article writes in digits: the article's number is known exactly when
// one reading of the said text gives its value.
TEST(NumberReader, ASaidFormKnowsTheWrittenValueInEveryLanguage) {
  struct Case {
    std::string_view language;
    std::string_view said;
    std::string_view written;
    bool known;
  };
  // One phrase can know several written values: "fifty percent" covers both 50% and 0.5, and
  // "three quarters" covers 0.75 and 75%. The false rows keep this from going too far. Swapped
  // digits (3.94 for 3.49), a part of a number (20 out of "twenty five") and two numbers run
  // together (510 out of "five ten") must all stay unknown. The other languages check their own
  // grouping and decimal marks, including no-break spaces and the Swiss apostrophe.
  for (const Case& c : std::to_array<Case>({
           // English words: decimals, cents, ordinals, percentages, fractions, years.
           {"en", "two point five cups of flour", "Add 2.5 cups.", true},
           {"en", "nine point nine nine percent pure", "It is 9.99% pure.", true},
           {"en", "three dollars and forty nine cents", "It costs $3.49.", true},
           {"en", "three dollars and forty nine cents", "It costs $3.94.", false},
           {"en", "the next lesson is on the twenty first of June", "On 21 June.", true},
           {"en", "see you on the third", "On the 3rd.", true},
           {"en", "fifty percent off", "Save 50%.", true},
           {"en", "fifty percent off", "Save 50 %.", true},
           {"en", "fifty percent off", "A share of 0.5.", true},
           {"en", "a half of it", "Take 0.5 of it.", true},
           {"en", "about three quarters full", "It is 0.75 full.", true},
           {"en", "three quarters of the screws", "75% of the screws.", true},
           {"en", "two and a half hours", "It takes 2.5 hours.", true},
           {"en", "back in twenty twenty one", "Back in 2021.", true},
           {"en", "back in twenty nineteen", "Back in 2019.", true},
           {"en", "by twenty sixty five", "By 2065.", true},
           {"en", "in twenty oh five", "In 2005.", true},
           {"en", "forty two thousand dollars", "It raised $42,000.", true},
           {"en", "a hundred and twenty users", "It has 120 users.", true},
           {"en", "twenty five users", "It has 20 users.", false},
           {"en", "five ten", "It is 510.", false},
           {"en", "each bracket holds fifteen kilos", "It holds 45 kg.", false},
           // Digit groups and decimal marks by the language.
           {"en", "It costs $1,299.99", "It costs 1299.99 dollars.", true},
           {"fr", "Le prix est de douze mille cinq cents euros", "Il coûte 12 500 €.", true},
           {"fr", "douze mille cinq cents euros", "Il coûte 12\u00A0500 €.", true},
           {"fr", "douze mille cinq cents euros", "Il coûte 12\u202F500 €.", true},
           {"fr", "un taux de douze virgule cinq pour cent", "Un taux de 12,5 %.", true},
           {"de", "zwölftausendfünfhundert Euro", "Er kostet 12.500 €.", true},
           {"de", "zwölf Komma fünf Prozent", "Es sind 12,5 %.", true},
           {"de", "vier Euro fünfzig", "Er kostet 4,50 €.", true},
           {"de", "am einundzwanzigsten Juni", "Am 21. Juni.", true},
           {"de", "zwölftausendfünfhundert Franken", "Er kostet 12'500 CHF.", true},
           {"es", "cincuenta mil pesos", "Cuesta 50.000 pesos.", true},
           {"es", "tres euros con cincuenta", "Cuesta 3,50 €.", true},
           {"es", "el cincuenta por ciento", "El 50 %.", true},
           {"es", "dos coma cinco litros", "Son 2,5 litros.", true},
           {"pl", "dwadzieścia pięć tysięcy złotych", "Kosztuje 25 000 zł.", true},
           {"pl", "dwa przecinek pięć metra", "To 2,5 m.", true},
           {"pl", "pięćdziesiąt procent", "To 50%.", true},
           {"cs", "dvacet pět tisíc korun", "Stojí 25 000 Kč.", true},
           {"cs", "dva čárka pět litru", "Je to 2,5 l.", true},
           {"cs", "dvacet pět tisíc korun", "Stojí 52 000 Kč.", false},
           {"vi", "năm mươi nghìn đồng", "Giá 50.000 đồng.", true},
           {"vi", "hai phẩy năm ki lô", "Nặng 2,5 kg.", true},
           {"vi", "năm mươi phần trăm", "Giảm 50%.", true},
           // Other digits and Arabic words.
           {"ar", "خمسون ألف دولار", "السعر ٥٠٬٠٠٠ دولار.", true},
           {"ar", "اثنان فاصل خمسة", "الوزن ٢٫٥ كغ.", true},
           {"ar", "خمسة وعشرون", "العدد ۲۵.", true},
           {"ar", "خمسة وعشرون", "العدد 25.", true},
           {"ar", "خمسة وعشرون", "العدد ٢٦.", false},
           {"hi", "कीमत १२५ रुपये", "It costs 125.", true},
           {"ja", "価格は１２５円", "It costs 125 yen.", true},
       })) {
    SCOPED_TRACE(std::string(c.language) + ": " + std::string(c.said) + " | " +
                 std::string(c.written));
    const NumberSet known = heard(c.said, c.language);
    const std::vector<NumberReading> written =
        read_written_numbers(c.written, Language(c.language));
    // front() on an empty vector is undefined, so the test has to stop here if nothing was read.
    // The next line judges just the first number of the written text.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(known.knows(written.front()), c.known);
  }
}

// What the article writes, one value per number, as its language reads it.
TEST(ReadWrittenNumbers, GivesValueKindAndSpellingByTheLanguage) {
  using K = NumberKind;
  struct Case {
    std::string_view language;
    std::string_view text;
    // A reading is the value, its kind and the spelling. The value uses a dot as decimal mark and
    // drops grouping and needless zeros, so "007" gives "7" and "1.500" gives "1.5" in English;
    // the spelling keeps the digits and marks as written, without the currency or percent sign.
    std::vector<NumberReading> numbers;
  };
  // English and German read the same marks the other way round: "1,000" is a thousand in English
  // and "1.000" is one in German. "3.49" has two digits after the dot, which cannot be a group of
  // three, so German takes it as a decimal as well. A space joins groups in French and Czech, but
  // "2 500 ml" is two numbers in English. In "am 3. Mai, es kostet 3." the first dot marks an
  // ordinal and the last one just ends the sentence.
  for (const Case& c : std::to_array<Case>({
           {"en", "3.5 and 3,5", {{"3.5", K::decimal, "3.5"}, {"3.5", K::decimal, "3,5"}}},
           {"en", "1,000 or 1.500", {{"1000", K::plain, "1,000"}, {"1.5", K::decimal, "1.500"}}},
           {"de", "1.000 oder 1,500", {{"1000", K::plain, "1.000"}, {"1.5", K::decimal, "1,500"}}},
           {"de", "Es kostet 3.49 hier", {{"3.49", K::decimal, "3.49"}}},  // not German grouping
           {"en", "It costs $1,299.99", {{"1299.99", K::money, "1,299.99"}}},
           {"en", "Save 10% or 10 percent", {{"10", K::percent, "10"}, {"10", K::percent, "10"}}},
           {"es", "un 12,5 por ciento", {{"12.5", K::percent, "12,5"}}},
           {"en", "the 21st, back in 2020.", {{"21", K::ordinal, "21"}, {"2020", K::year, "2020"}}},
           {"de", "am 3. Mai, es kostet 3.", {{"3", K::ordinal, "3"}, {"3", K::plain, "3"}}},
           {"en", "2 500 ml", {{"2", K::plain, "2"}, {"500", K::plain, "500"}}},
           {"fr", "2 500 ml", {{"2500", K::plain, "2 500"}}},
           {"cs", "25 000 Kč", {{"25000", K::money, "25 000"}}},
           {"en",
            "12:30 on 2024-05-01",
            {{"12", K::plain, "12"},
             {"30", K::plain, "30"},
             {"2024", K::year, "2024"},
             {"5", K::plain, "05"},
             {"1", K::plain, "01"}}},
           {"en", "mp3 at 007", {{"3", K::plain, "3"}, {"7", K::plain, "007"}}},
           {"ar",
            "\u0663\u066B\u0665 و\u06F4",
            {{"3.5", K::decimal, "\u0663\u066B\u0665"}, {"4", K::plain, "\u06F4"}}},
           {"en", "no numbers, here.", {}},
           {"ja", "一二三", {}},  // Han numerals are words, not digits
       })) {
    SCOPED_TRACE(std::string(c.language) + ": " + std::string(c.text));
    EXPECT_EQ(read_written_numbers(c.text, Language(c.language)), c.numbers);
  }
}

// A said number gives its value, not the values of its parts: "twenty
// five" is 25 and never 20, so an invented 20 is not taken for said.
TEST(NumberSetAddText, GivesEveryReadingButNoParts) {
  struct Case {
    std::string_view language;
    std::string_view text;
    std::vector<std::string> values;
  };
  // The expected lists are sorted as strings, so "10" stands before "5" and "2005" before "5".
  // Where a phrase is open to two readings the set keeps both: "twenty oh five" may be the year
  // 2005 or 20 and 5. "five ten" has no such joined reading. This is wider than the reading of
  // written text, where "1.500" in English gives 1.5 alone.
  for (const Case& c : std::to_array<Case>({
           {"en", "twenty five", {"25"}},
           {"en", "Twenty-five users", {"25"}},
           {"en", "five ten", {"10", "5"}},
           {"en", "one two three", {"1", "2", "3"}},
           {"en", "twenty oh five", {"20", "2005", "5"}},
           {"en", "nineteen ninety-nine", {"19", "1999", "99"}},  // a year, or two numbers
           {"en", "ten eleven", {"10", "1011", "11"}},
           {"en", "one hundred and twenty three", {"123"}},
           {"en", "someone went to the zoo", {}},
           {"en", "1.500 people", {"1.5", "1500"}},  // a lone mark before three digits: both
           {"en", "12 500 units", {"12", "12500", "500"}},
           {"cs", "25 000 Kč", {"25", "25000"}},
           {"en", "fifty percent", {"0.5", "50"}},
           {"de", "zweitausendfünfhundert Euro", {"2500"}},
           {"de", "Es kostet einfach viel", {}},  // "ein" begins "einfach" but is not it
           {"fr", "a half", {}},                  // the English reader runs on English only
       })) {
    SCOPED_TRACE(std::string(c.language) + ": " + std::string(c.text));
    EXPECT_EQ(heard(c.text, c.language).sorted_values(), c.values);
  }
}

TEST(NumbersSaidInTranscript, JoinsNormalisedSegmentsAndReadsThemAsOneText) {
  // "..." and the blank segment normalise to nothing, so they must leave neither a start entry nor
  // an extra space.
  std::vector<Segment> segments = {{0, "..."},
                                   {1000, "Hello, World!"},
                                   {2500, "  "},
                                   {4000, "It costs $1,299.99, it was thirty"},
                                   {5000, "two days later"}};
  TextIndex index = numbers_said_in_transcript(segments, Language::english());
  EXPECT_EQ(index.text, "hello world it costs 1 299 99 it was thirty two days later");
  // Each start pairs an offset in the joined text with the segment's time. "hello world" has 11
  // characters, so after one space the next segment starts at 12; that one has 31 characters, and
  // with another space the last starts at 44.
  EXPECT_EQ(index.starts, (std::vector<SegmentStart>{{0, 1000}, {12, 4000}, {44, 5000}}));
  // The price is read before normalising, because the joined text holds only "1 299 99". The
  // "thirty" that ends one segment and the "two" that begins the next make 32, so segments cannot
  // be read one at a time.
  EXPECT_EQ(index.numbers.sorted_values(), (std::vector<std::string>{"1299.99", "32"}));
}

TEST(NumbersSaidInTranscript, EmptyTranscriptKnowsNoNumber) {
  TextIndex index = numbers_said_in_transcript(std::vector<Segment>{}, Language::english());
  EXPECT_EQ(index.text, "");
  EXPECT_TRUE(index.starts.empty());
  EXPECT_TRUE(index.numbers.empty());
  index = add_numbers_of_texts(std::move(index), std::vector<std::string>{"no digits"},
                               Language::english());
  // A set without readings must not take zero for a known number.
  EXPECT_FALSE(index.numbers.knows({"0", NumberKind::plain, "0"}));
}

TEST(UnknownNumbers, NamesEachValueOnceAsWritten) {
  const NumberSet known = heard("It holds fifteen kilos", "en");
  const std::vector<NumberReading> unknown = unknown_numbers(
      "It holds 15 kg, not 45 kg or 45.0 kg, nor 1,000 kg.", known, Language::english());
  // 15 was said, so it is not listed. 45 and 45.0 are one value and appear once, in the first
  // spelling. "1,000" keeps its comma, which makes the second comma in this list part of a number.
  EXPECT_EQ(written_forms(unknown), "45, 1,000");
}

TEST(AddNumbers, TextsAndBlocksAddTheirReadings) {
  TextIndex index = numbers_said_in_transcript(std::vector<Segment>{{0, "one"}}, Language("de"));
  index = add_numbers_of_texts(std::move(index),
                               std::vector<std::string>{"v2,5 für 1.000 Nutzer", "sieben"},
                               Language("de"));
  // Added texts widen the numbers and leave the searchable transcript text alone. Digits stuck to
  // a letter count, as in "v2,5", and so do words in the text's language, such as "sieben".
  EXPECT_EQ(index.text, "one");
  EXPECT_EQ(index.numbers.sorted_values(), (std::vector<std::string>{"1", "1000", "2.5", "7"}));

  writing::ArticleSection section;
  // Paragraphs, list items, headings and quotes give their numbers, in words too, so "ten" adds
  // 10. The figure gives none: 99 and 98 from its caption and alt text, and the 500 in its frame
  // id, are absent from the result, and so is the quote's timestamp of 0.
  section.blocks = {writing::Paragraph{"In 2024 it cost ten"},
                    writing::Figure{"f00000500", "caption 99", "alt 98"},
                    writing::List{{"item 1", "item 2, then 3"}}, writing::Heading{3, "Top 5"},
                    writing::Quote{"we sold 40", 0}};
  const NumberSet numbers =
      number_set_of_texts(std::vector<writing::ArticleSection>{section}, Language::english());
  EXPECT_EQ(numbers.sorted_values(),
            (std::vector<std::string>{"1", "10", "2", "2024", "3", "40", "5"}));
}

}  // namespace numbers_test
}  // namespace quillory::text
