// The quote check through the real router and the scripted model server.
#include "pipeline/steps/quote_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/steps/ground_check.hpp"
#include "pipeline/steps/ground_fixture.hpp"
#include "text/keys.hpp"
#include "text/print_blocks.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using peers::ScriptStep;
using text::Block;
using text::Paragraph;
using text::Quote;

// Runs the check of a section's quotes against a scripted model server and pins down which quotes
// survive it. A quote with at least half of its word trigrams on screen goes without a request;
// the others are put to the model and are dropped on a plain `complete: false`. The first test
// sends lists of blocks through that choice and counts requests beside results, and the second
// reads the one recorded request and its usage record.
class QuoteCheckTest : public ground_test::GroundTest {};

TEST_F(QuoteCheckTest, DropsScreenQuotesUnaskedAndAsksTheModelAboutTheRest) {
  // Two trigrams the screen showed; a quote of four trigrams sharing both
  // is exactly half screen text, one of five is just under.
  const text::WordSet screen = text::word_trigrams("alpha beta gamma delta");
  const Block before = Paragraph{"Before the quote."};
  const Block after = Paragraph{"After the quote."};
  const Block half = Quote{"alpha beta gamma delta epsilon zeta", 1000};
  const Block under = Quote{"alpha beta gamma delta epsilon zeta eta", 2000};
  const Block short_quote = Quote{"Really good", 3000};
  const Block other = Quote{"The export never failed once in a whole year", 4000};

  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::vector<ScriptStep> replies;
    size_t requests;
    std::expected<std::vector<Block>, StageError> want;
  };
  const std::string rejected(ground_test::kRejectedKey);
  // An empty script leaves the reply to the server itself, and the quotes asked about in those
  // rows stay. Two requests can mean two quotes or one quote asked twice: "maybe" is no JSON and
  // "yes" is no boolean, so the lone quote is kept after its second try.
  const Case cases[] = {
      {"no quotes", {before, after}, {}, 0, std::vector{before, after}},
      {"exactly half on screen", {before, half, after}, {}, 0, std::vector{before, after}},
      {"just under half", {before, under, after}, {}, 1, std::vector{before, under, after}},
      {"two words are always asked", {short_quote}, {}, 1, std::vector{short_quote}},
      {"incomplete quote goes alone",
       {before, other, after, short_quote},
       {ScriptStep::reply(R"({"complete": false})"), ScriptStep::reply(R"({"complete": true})")},
       2,
       std::vector{before, after, short_quote}},
      {"unusable answers keep it",
       {before, other},
       {ScriptStep::reply("maybe"), ScriptStep::reply(R"({"complete": "yes"})")},
       2,
       std::vector{before, other}},
      {"a provider error on the second discards the first",
       {other, after, short_quote},
       {ScriptStep::reply(R"({"complete": false})"), ground_test::rejected_key()},
       2,
       std::unexpected(StageError::permanent(rejected))},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.script("quote_check", c.replies);
    EXPECT_EQ(check_section_quotes(c.blocks, context(), screen, "Exporting"), c.want);
    // The server's record grows over all the cases, so the count from before this case is taken
    // off.
    EXPECT_EQ(server_.requests("quote_check").size() - seen, c.requests);
    seen = server_.requests("quote_check").size();
  }
  // Not even the unusable answers leave a warning under this log target.
  EXPECT_TRUE(warnings(kGroundLogTarget).empty());
}

TEST_F(QuoteCheckTest, AsksWithTheQuoteAndHeadingAsALightTask) {
  const std::vector<Block> blocks = {Quote{"The export never failed once in a whole year", 4000}};
  // With no screen trigrams to match, the quote has to go to the model.
  ASSERT_TRUE(check_section_quotes(blocks, context(), {}, "Exporting files").has_value());
  auto requests = server_.requests("quote_check");
  ASSERT_EQ(requests.size(), 1u);
  const peers::ScriptedRequest& r = requests[0];
  EXPECT_FALSE(r.system.has_value());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.max_tokens, 30u);
  EXPECT_EQ(r.temperature, 0.0);
  EXPECT_NE(r.prompt().find("The export never failed once in a whole year"), std::string::npos);
  EXPECT_NE(r.prompt().find("\"Exporting files\""), std::string::npos);
  // The light mark is read from the usage record, so there must be exactly one before it is
  // indexed.
  ASSERT_EQ(usage_->records().size(), 1u);
  EXPECT_TRUE(usage_->records()[0].light);
}

}  // namespace
}  // namespace quillory::pipeline
