#include "text/mechanics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace {

TEST(FixTextMechanics, SpacingDoubledWordsCapitalsAndAbbreviations) {
  struct Case {
    std::string_view in, out;
  };
  for (const auto& c : std::to_array<Case>({
           // spacing
           {"Really ?", "Really?"},
           {"Hello , world", "Hello, world"},
           {"The price is 5 .5", "The price is 5 .5"},
           {"Wait ...", "Wait ..."},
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
           {"e.g. Apples, e.g. pears", "e.g. Apples, e.g. pears"},
           {"It ends, i.e. the end. so", "It ends, i.e. the end. So"},
           {"Take approx. two", "Take approx. two"},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fix_text_mechanics(c.in, French::no), c.out);
  }
}

TEST(FixTextMechanics, FrenchKeepsTheSpaceBeforePunctuation) {
  EXPECT_EQ(fix_text_mechanics("Quoi ?", French::yes), "Quoi ?");
  EXPECT_EQ(fix_text_mechanics("mot ,mot", French::yes), "mot ,mot");
  EXPECT_EQ(fix_text_mechanics("Oui !  bien", French::yes), "Oui ! Bien");
  EXPECT_EQ(split_sentences_keep_abbreviations("Quoi ?", French::no), "Quoi?");
}

}  // namespace
}  // namespace quillory::text
