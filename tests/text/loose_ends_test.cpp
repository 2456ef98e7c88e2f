/*
 * Checks tidy_section, which takes the blocks of one section and returns them without sentences,
 * list items or sub-headings that have lost their purpose. Results are compared as whole block
 * lists, so kind, order and text all count. What is removed depends on the neighbouring blocks, so
 * the tests pair similar blocks in different places.
 */
#include "text/loose_ends.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/block_fixtures.hpp"
#include "text/print_blocks.hpp"

namespace quillory::text {
namespace loose_ends_test {

using fixtures::words;
using Blocks = std::vector<Block>;

const Language kEnglish = Language::english();

TEST(TidySection, QuoteReferencesGoOnlyWithTheQuote) {
  const Paragraph mixed{"Owners invite members early. This quote sums it up."};
  const Quote quote{"Owners invite five people to every new workspace they open.", 0};
  EXPECT_EQ(tidy_section({mixed, quote}, kEnglish), (Blocks{mixed, quote}));

  // Without a Quote block, sentences and items that point to one go. A paragraph or list left with
  // nothing disappears as a block, so four blocks become two.
  EXPECT_EQ(tidy_section({mixed, Paragraph{"The quote above says it all."},
                          List{{"The quoted line matters.", "Invite early"}},
                          List{{"See the quote below."}}},
                         kEnglish),
            (Blocks{Paragraph{"Owners invite members early."}, List{{"Invite early"}}}));
}

TEST(TidySection, TheParagraphAfterAQuoteDoesNotSayItAgain) {
  const Quote quote{"Search stayed fast, even with about six hundred pins on one board.", 0};
  const Paragraph before{"Every pin can carry tags."};
  const Blocks echoed = {
      before, quote,
      Paragraph{"Search stayed fast in the demo, even with about 600 pins on one "
                "board. Pins can be dragged between boards."},
      Paragraph{"Search stayed fast even with about 600 pins on one board."}};
  // "600" and "six hundred" count as the same, so the echoing sentence goes and the one about
  // dragging pins stays. The last paragraph echoes the quote as well but does not directly follow
  // it, so it is kept.
  EXPECT_EQ(tidy_section(echoed, kEnglish),
            (Blocks{before, quote, Paragraph{"Pins can be dragged between boards."},
                    Paragraph{"Search stayed fast even with about 600 pins on one board."}}));
  // A paragraph that only echoes the quote goes; one that says more stays.
  EXPECT_EQ(tidy_section({before, quote,
                          Paragraph{"Search stayed fast with six hundred pins on "
                                    "one board, even so."}},
                         kEnglish),
            (Blocks{before, quote}));
  // Shares only its opening words with the quote and adds a new fact, so it must stay.
  const Paragraph more{"Search stayed fast, and version history restores a board in two clicks."};
  EXPECT_EQ(tidy_section({before, quote, more}, kEnglish), (Blocks{before, quote, more}));
}

// Both headings have level 3, so the place at the start of the section decides, not the level.
TEST(TidySection, OnlyALeadingSubHeadingGoes) {
  const Heading later{3, "Billing"};
  EXPECT_EQ(tidy_section({Heading{3, "Setup"}, words(30), later, words(30, "beta")}, kEnglish),
            (Blocks{words(30), later, words(30, "beta")}));
}

}  // namespace loose_ends_test
}  // namespace quillory::text
