/*
 * Runs one table of article sections through opens_with_connective. With a findings count of 1
 * even a plain paragraph gives true; with 0 the blocks decide, and one matching paragraph is
 * enough, here the third.
 */
#include "text/connectives.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quillory::text {
namespace connectives_test {

using Blocks = std::vector<Block>;

TEST(OpensWithConnective, PrefixOfTheTrimmedLowerCasedParagraph) {
  const auto section = [](Blocks blocks) {
    writing::ArticleSection s;
    s.blocks = std::move(blocks);
    return s;
  };
  struct Case {
    std::string_view name;
    writing::ArticleSection section;
    std::size_t findings;
    bool opens;
  };
  // The match is on a prefix, not on whole words: "Thusly" counts because it starts with "thus",
  // while "Also the rest." fails for want of a comma and "These, too." for want of a space. A
  // heading or list that holds a connective does not count.
  for (const auto& c : std::to_array<Case>({
           {"findings", section({Paragraph{"Plain."}}), 1, true},
           {"third paragraph",
            section({Paragraph{"Plain."}, Paragraph{"Also plain."},
                     Paragraph{"  However, the price is high."}}),
            0, true},
           {"prefix only", section({Paragraph{"Thusly it goes."}}), 0, true},
           {"exactly thus", section({Paragraph{"thus"}}), 0, true},
           {"upper case", section({Paragraph{"FOR EXAMPLE, this."}}), 0, true},
           {"no comma", section({Paragraph{"Also the rest."}}), 0, false},
           {"no space", section({Paragraph{"These, too."}}), 0, false},
           {"mid-sentence", section({Paragraph{"It is overall fine."}}), 0, false},
           {"not a paragraph", section({Heading{3, "However"}, List{{"however, x"}}}), 0, false},
           {"no blocks", section({}), 0, false},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(opens_with_connective(c.section, c.findings), c.opens);
  }
}

}  // namespace connectives_test
}  // namespace quillory::text
