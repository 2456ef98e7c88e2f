#include "text/numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "writing/article.hpp"

namespace quillory::text {
namespace numbers_test {

struct Segment {
  int64_t start_ms = 0;
  std::string text;
};

std::vector<std::string> sorted(const NumberSet& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::ranges::sort(out);
  return out;
}

TEST(NormalizeForMatch, KeepsLowerCaseLettersAndDigitsBetweenSingleSpaces) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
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

TEST(ExtractNumbers, GivesTheCanonicalFormInOrder) {
  struct Case {
    std::string_view in;
    std::vector<std::string> out;
  };
  for (const auto& c : std::to_array<Case>({
           {"3.5 and 3,5", {"3.5", "3.5"}},
           {"1,000 or 1.000", {"1000", "1000"}},
           {"3.141", {"3141"}},
           {"1,000,000 and 1.000.000", {"1000000", "1000000"}},
           {"1,234.56 vs 1.234,56", {"1234.56", "1234.56"}},
           {"1,2 and 1.2345", {"1.2", "1.2345"}},
           {"2.0", {"2.0"}},
           {"mp3 at 05 past", {"3", "05"}},
           {"12:30", {"12", "30"}},
           {"2024-05-01", {"2024", "05", "01"}},
           {"back in 2020.", {"2020"}},
           {"It costs $1,299.99, or -5 \u20AC", {"1299.99", "5"}},
           {"10% and 10%", {"10", "10"}},
           {"no numbers, here.", {}},
           {"\u0663 Arabic-Indic digits are not ASCII", {}},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(extract_numbers(c.in), c.out);
  }
}

TEST(NumbersSaidInTranscript, JoinsNormalisedSegmentsAndRecordsTheirStarts) {
  std::vector<Segment> segments = {
      {0, "..."}, {1000, "Hello, World!"}, {2500, "  "}, {4000, "It costs $1,299.99"}};
  TextIndex index = numbers_said_in_transcript(segments);
  EXPECT_EQ(index.text, "hello world it costs 1 299 99");
  EXPECT_EQ(index.starts, (std::vector<SegmentStart>{{0, 1000}, {12, 4000}}));
  EXPECT_EQ(sorted(index.numbers), (std::vector<std::string>{"1299.99"}));
}

TEST(NumbersSaidInTranscript, ReadsNumberWords) {
  struct Case {
    std::vector<std::string> texts;  // one segment each
    std::vector<std::string> numbers;
  };
  for (const auto& c : std::to_array<Case>({
           {{"twenty five"}, {"20", "25"}},
           {{"Twenty-five users"}, {"20", "25"}},
           {{"ninety nine"}, {"90", "99"}},
           {{"five twenty"}, {"20", "5"}},
           {{"twenty ten"}, {"10", "20", "2010"}},
           {{"twenty one two"}, {"2", "20", "21"}},
           {{"it was thirty", "two days later"}, {"30", "32"}},
           {{"thirty", "...", "two"}, {"30", "32"}},  // the empty segment is left out
           {{"a dozen, seventh, hundreds, the hundred"}, {}},
           // Hundreds and thousands scale the words before them.
           {{"one hundred megabytes"}, {"1", "100"}},
           {{"a hundred, a thousand"}, {"100", "1000"}},
           {{"two thousand five hundred"}, {"2", "2000", "2500", "5"}},
           {{"one hundred and twenty three"}, {"1", "100", "123", "20", "23"}},
           {{"twenty five hundred"}, {"20", "25", "2500"}},
           {{"five hundred thousand users"}, {"5", "500", "500000"}},
           {{"two thousand and five"}, {"2", "2000", "2005", "5"}},
           {{"it costs one", "hundred dollars"}, {"1", "100"}},
           {{"three hundred hundred"}, {"3", "300"}},
           {{"five and hundred"}, {"5"}},
           {{"someone went to the zoo"}, {}},
           {{"seven 7 seven"}, {"7"}},
           // Years said in pairs.
           {{"back in twenty nineteen"}, {"19", "20", "2019"}},
           {{"since twenty twenty one"}, {"20", "2020", "2021", "21"}},
           {{"in nineteen ninety nine"}, {"19", "1990", "1999", "90", "99"}},
           {{"twenty oh five"}, {"20", "2005", "5"}},
           {{"it was twenty", "eighteen"}, {"18", "20", "2018"}},
           {{"thirty forty"}, {"30", "40"}},  // 30 heads no year
           {{"five fifteen"}, {"15", "5"}},
           {{"twenty one two oh five"}, {"2", "20", "21", "5"}},
           // The amounts, said with "and" and thousands.
           {{"forty two thousand dollars"}, {"40", "42", "42000"}},
           {{"one hundred and fifty dollars"}, {"1", "100", "150", "50"}},
           {{"fifteen kilos"}, {"15"}},
       })) {
    SCOPED_TRACE(c.texts.front());
    std::vector<Segment> segments;
    for (const std::string& text : c.texts) segments.push_back({0, text});
    EXPECT_EQ(sorted(numbers_said_in_transcript(segments).numbers), c.numbers);
  }
}

TEST(NumbersSaidInTranscript, OtherLanguagesKeepTheirDigitsOnly) {
  const std::vector<Segment> segments = {{0, "Ten slotte: 12 euro, nine twenty nineteen"}};
  EXPECT_EQ(sorted(numbers_said_in_transcript(segments, NumberWords::none).numbers),
            (std::vector<std::string>{"12"}));
  EXPECT_TRUE(number_is_known(numbers_said_in_transcript(segments), "2019"));
}

TEST(NumbersSaidInTranscript, EmptyTranscriptKnowsNoNumber) {
  TextIndex index = numbers_said_in_transcript(std::vector<Segment>{});
  EXPECT_EQ(index.text, "");
  EXPECT_TRUE(index.starts.empty());
  EXPECT_FALSE(number_is_known(index, "0"));
  index = add_numbers_of_texts(std::move(index), std::vector<std::string>{"no digits"});
  EXPECT_FALSE(number_is_known(index, "0"));
}

TEST(NumberIsKnown, DropsTrailingPointZeros) {
  TextIndex index = numbers_said_in_transcript(std::vector<Segment>{{0, "5 and 12 and 3"}});
  struct Case {
    std::string_view number;
    bool known;
  };
  for (auto c : std::to_array<Case>({{"5", true},
                                     {"5.0", true},
                                     {"5.00", false},
                                     {"12.0", true},
                                     {"3.0.0", true},
                                     {"120", false},
                                     {"6", false}})) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(number_is_known(index, c.number), c.known);
  }
}

TEST(AddNumbers, TextsAndBlocksAddDigitsOnly) {
  TextIndex index = numbers_said_in_transcript(std::vector<Segment>{{0, "one"}});
  index = add_numbers_of_texts(std::move(index),
                               std::vector<std::string>{"v2.5 for 1.000 users", "seven"});
  EXPECT_EQ(index.text, "one");
  EXPECT_EQ(sorted(index.numbers), (std::vector<std::string>{"1", "1000", "2.5"}));

  writing::ArticleSection section;
  section.blocks = {writing::Paragraph{"In 2024 it cost 10"},
                    writing::Figure{"f00000500", "caption 99", "alt 98"},
                    writing::List{{"item 1", "item 2, then 3"}}, writing::Heading{3, "Top 5"},
                    writing::Quote{"we sold 40", 0}};
  NumberSet numbers = number_set_of_texts(std::vector<writing::ArticleSection>{section});
  EXPECT_EQ(sorted(numbers), (std::vector<std::string>{"1", "10", "2", "2024", "3", "40", "5"}));
}

}  // namespace numbers_test
}  // namespace quillory::text
