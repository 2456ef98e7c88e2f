/*
 * Checks how a word budget thins a list of blocks, using block lengths that land just on or just
 * past the limit. Blocks are taken in order against a running total of the words kept so far. A
 * text block that would push the total past about 1.2 times the target is left out, and the pass
 * goes on to later, shorter ones.
 */
#include "text/word_allowance.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/block_fixtures.hpp"
#include "text/print_blocks.hpp"

namespace quillory::text {
namespace word_allowance_test {

using fixtures::words;
using Blocks = std::vector<Block>;

TEST(KeepWithinAllowance, KeepsTextBlocksWithinTheAllowance) {
  struct Case {
    std::string_view name;
    uint32_t target;
    Blocks in, out;
  };
  const Figure fig{"f1", "A board.", "A board."};
  const Quote quote{"Owners invite five people to every new workspace they open.", 0};
  // At target 100 the limit is 120: 70 stays, 70 + 60 = 130 is dropped, 70 + 40 = 110 fits. For 83
  // the product is 99.6 and the fraction is cut. In the list case the limit is 12: 5 words plus 3
  // + 4 in the items reach it, with the figure before the list not counted, so words(1) goes.
  for (const auto& c : std::to_array<Case>({
           {"a drop does not end the pass",
            100,
            {words(70), words(60), words(40)},
            {words(70), words(40)}},
           {"the first text block always stays",
            100,
            {fig, words(500), words(1)},
            {fig, words(500)}},
           // Limits 480, 300 and 99: a block that reaches the limit fits, one past it not.
           {"limit of 400",
            400,
            {words(1), words(480), words(479), words(1)},
            {words(1), words(479)}},
           {"limit of 250",
            250,
            {words(1), words(300), words(299), words(1)},
            {words(1), words(299)}},
           {"limit of 83", 83, {words(1), words(99), words(98), words(1)}, {words(1), words(98)}},
           {"lists count their items; figures and quotes always stay",
            10,
            {words(5), fig, List{{"one two three", "four five six seven"}}, quote, words(1), fig},
            {words(5), fig, List{{"one two three", "four five six seven"}}, quote, fig}},
           {"a target of 0 keeps only the first", 0, {words(3), words(1)}, {words(3)}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_within_allowance(c.in, c.target), c.out);
  }
}

}  // namespace word_allowance_test
}  // namespace quillory::text
