// Proofreading: the visiting order, and the step through the real router
// against the scripted model server, its batches and prompts read back from
// the requests it received.
#include "pipeline/steps/proofread.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/common/step_notes.hpp"
#include "review_steps_fixture.hpp"

namespace quillory::pipeline {
namespace proofread_test {

using nlohmann::json;
using peers::ScriptStep;
using review_test::list;
using review_test::paragraph;
using review_test::section;
using Ids = std::vector<uint64_t>;

// The log target by which the tests pick out the step's own lines. It must equal the name the step
// logs under, or logged() finds nothing.
constexpr std::string_view kTarget = "quillory_lib::pipeline::proofread";

// `n` distinct words (no word twice in a row, no sentence end).
std::string words(std::size_t n, std::string_view stem = "w") {
  // words(3) gives "w000 w001 w002". Three is only the least number of digits, so words past 999
  // are still distinct.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{}{}{:03}", i ? " " : "", stem, i);
  return out;
}

std::string corrections(const std::vector<writing::Correction>& list) {
  // An explicit array, so that a reply without corrections reads [] and not null.
  json out = json::array();
  for (const auto& c : list)
    out.push_back({{"id", c.id}, {"find", c.find}, {"replace", c.replace}});
  return json{{"corrections", out}}.dump();
}

// The ids a proofread prompt lists, "[id] text" one per line.
Ids prompt_ids(std::string_view prompt) {
  Ids ids;
  // An id counts only at the start of a line, so brackets inside a text are not taken for one.
  // "\n[14] Plans" gives 14: the search stops at the line break, two characters are skipped, and
  // the digits up to "]" are read.
  for (std::size_t at = 0; (at = prompt.find("\n[", at)) != std::string_view::npos;) {
    at += 2;
    uint64_t id = 0;
    auto [end, ec] = std::from_chars(prompt.data() + at, prompt.data() + prompt.size(), id);
    if (ec == std::errc() && *end == ']') ids.push_back(id);
  }
  return ids;
}

// Five fields, two FAQ entries (ids 5 to 8), then two sections from id 9.
writing::Article numbered_article() {
  // Ids are places in the visiting order, counted from 0: title 0, summary 1, introduction 2,
  // conclusion 3, SEO description 4, the FAQ 5 to 8, first section 9 to 12, second section 13 to
  // 15. Tests below name these numbers, so a text added or moved here shifts them.
  writing::Article a;
  a.title = "Invoicely for freelancers";
  a.language = "en";
  // Left empty on purpose of the numbering tests: an empty text keeps its id but is not sent.
  a.summary = "";
  a.intro = "Freelancers lose hours on invoices.";
  a.conclusion = "It suits freelancers.";
  a.seo = {"Meta title is never visited",
           "Invoicely sends invoices for freelancers.",
           "slug",
           {"keyword"}};
  a.faq = {{"Is there a trial?", "There is a trial."}, {"Can I export?", "Exports are PDF."}};
  // The figure and the quote take no id, so the list items follow the paragraph directly, as 11
  // and 12. The misspelt "teh" is there to be corrected.
  a.sections = {
      section(
          "s1", "Setting up teh account",
          {paragraph("Setup is quick."), writing::Figure{"f1", "A caption", "alt"},
           writing::Quote{"A quote is never visited.", 0}, list({"First item", "Second item"})}),
      section("s2", "Pricing",
              {writing::Heading{3, "Plans"}, paragraph("Plans start at 9 dollars.")}),
  };
  return a;
}

TEST(ForEachArticleText, VisitsTheTextsInOrder) {
  writing::Article a = numbered_article();
  std::vector<std::string> seen;
  // The callback receives the article's own strings, not copies, so the same walk can be used to
  // change them.
  for_each_article_text(a, [&](std::string& t) { seen.push_back(t); });
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Invoicely for freelancers", "", "Freelancers lose hours on invoices.",
                      "It suits freelancers.", "Invoicely sends invoices for freelancers.",
                      "Is there a trial?", "There is a trial.", "Can I export?", "Exports are PDF.",
                      "Setting up teh account", "Setup is quick.", "First item", "Second item",
                      "Pricing", "Plans", "Plans start at 9 dollars."}));
}

// The step corrects article_ in place, so each test sets it up, calls run() and then reads the
// same object. The prompts are taken from the requests the scripted server recorded.
class ProofreadStepTest : public review_test::ReviewStepTest {
 protected:
  std::expected<uint64_t, jobs::StageError> run() {
    return proofread_article(completer_, options_, article_);
  }
  // An article of only one section whose paragraphs hold these many words;
  // their ids start at 6 (five empty fields and an empty heading before).
  void paragraphs_of(std::vector<std::size_t> counts) {
    std::vector<writing::Block> blocks;
    // Each paragraph gets its own stem (p0x, p1x and so on), so words are not repeated across
    // paragraphs either.
    for (std::size_t i = 0; i < counts.size(); ++i)
      blocks.push_back(paragraph(words(counts[i], fmt::format("p{}x", i))));
    article_ = {};
    article_.language = "en";
    article_.sections = {section("s1", "", std::move(blocks))};
  }
  // Two paragraphs of 1000 words (ids 6 and 7), so two batches, each
  // opening with a misspelt word.
  void two_batches_with_typos() {
    // With the added words the paragraphs hold 1002 and 1003 words. Either fits the limit of 1800,
    // both together do not.
    paragraphs_of({1000, 1000});
    auto& blocks = article_.sections[0].blocks;
    std::get<writing::Paragraph>(blocks[0]).text.insert(0, "Teh start ");
    std::get<writing::Paragraph>(blocks[1]).text.insert(0, "Now teh start ");
  }
  // One entry per request in the order sent, so a batch that is asked again appears twice.
  std::vector<Ids> batches() const {
    std::vector<Ids> out;
    for (const auto& r : server_.requests("proofread")) out.push_back(prompt_ids(r.prompt()));
    return out;
  }
  std::string paragraph_text(std::size_t i) const {
    return std::get<writing::Paragraph>(article_.sections.at(0).blocks.at(i)).text;
  }

  writing::Article article_ = numbered_article();
};

TEST_F(ProofreadStepTest, IdsCountEveryTextAndCorrectionsApplyInReplyOrder) {
  // The third correction looks for "Plan options", which only the second one puts there. It can
  // succeed only if corrections are applied one after another, in the order of the reply.
  server_.script("proofread", {ScriptStep::reply(corrections({
                                  {9, "teh", "the"},
                                  {14, "Plans", "Plan options"},
                                  {14, "Plan options", "The plans"},
                                  {10, "Setup is", "Setup's"},  // fails no test: applied
                              }))});
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, 4u);
  EXPECT_EQ(article_.sections[0].heading, "Setting up the account");
  EXPECT_EQ(std::get<writing::Heading>(article_.sections[1].blocks[0]).text, "The plans");
  EXPECT_EQ(std::get<writing::Paragraph>(article_.sections[0].blocks[0]).text, "Setup's quick.");

  const auto sent = server_.requests("proofread");
  ASSERT_EQ(sent.size(), 1u);
  review_test::expect_call_settings(sent[0], 2500, 0.0, false);
  EXPECT_FALSE(sent[0].system.has_value());
  const std::string prompt = sent[0].prompt();
  EXPECT_TRUE(
      prompt.starts_with("Proofread these numbered texts of an article written in English."))
      << prompt;
  // Id 1 is the empty summary: it is not sent, and the later texts keep their numbers.
  EXPECT_EQ(prompt_ids(prompt), (Ids{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_NE(prompt.find("[9] Setting up teh account"), std::string::npos) << prompt;
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"proofreading: 4 correction(s) applied"}));
}

TEST_F(ProofreadStepTest, ACorrectionForALaterBatchStillApplies) {
  // 1800 words fill a batch by themselves, so the texts before and after need batches of their
  // own.
  article_.sections[0].heading = words(1800);             // id 9 stands alone
  article_.sections[1].heading = "Pricing of teh plans";  // id 13
  // The only scripted reply answers the first request, whose batch ends at id 8, but it corrects
  // id 13. Ids are looked up in the whole article, not in the batch that was asked about.
  server_.script("proofread", {ScriptStep::reply(corrections({{13, "teh", "the"}}))});
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(batches(), (std::vector<Ids>{{0, 2, 3, 4, 5, 6, 7, 8}, {9}, {10, 11, 12, 13, 14, 15}}));
  EXPECT_EQ(article_.sections[1].heading, "Pricing of the plans");
}

TEST_F(ProofreadStepTest, BatchesHoldAtMost1800Words) {
  struct Case {
    std::string label;
    std::vector<std::size_t> counts;  // words of the paragraphs, ids from 6
    std::vector<Ids> batches;
  };
  // 2500 words exceed the limit, but a text is never cut: it goes alone, and the 50 words after it
  // start a new batch. 900 and 900 make exactly 1800, which is still allowed. 10 and 1795 make
  // 1805, hence two batches, and the empty paragraphs 6, 8 and 10 appear in neither.
  const Case cases[] = {
      {"a long text stands alone and closes the batch before it",
       {100, 200, 2500, 50},
       {{6, 7}, {8}, {9}}},
      {"three of 1000 words", {1000, 1000, 1000}, {{6}, {7}, {8}}},
      {"900 and 900 share one", {900, 900}, {{6, 7}}},
      {"texts without words join none", {0, 10, 0, 1795, 0}, {{7}, {9}}},
      {"no text has a word: no request", {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    paragraphs_of(c.counts);
    // The server keeps its requests for the whole test, so each case looks only at those that came
    // after this count.
    const std::size_t before = server_.requests("proofread").size();
    ASSERT_TRUE(run().has_value());
    const auto all = batches();
    EXPECT_EQ(std::vector<Ids>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              c.batches);
  }
}

TEST_F(ProofreadStepTest, JapaneseTextsCountTheirWordsForTheBatches) {
  paragraphs_of({0, 0});
  // Must follow paragraphs_of(), which resets the article and sets its language to "en".
  article_.language = "ja";
  for (writing::Block& b : article_.sections[0].blocks) {
    std::string text;
    // Split at white space, each paragraph would be a single word and both would share one batch.
    // Counted properly they make 2000 words and need two.
    for (int i = 0; i < 1000; ++i) text += "写真、";  // 1000 words, no white space
    std::get<writing::Paragraph>(b).text = text;
  }
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(batches(), (std::vector<Ids>{{6}, {7}}));
}

// The mechanical pass corrects spacing around punctuation without the model. With skip_review set
// nothing is sent and nothing is logged, but the fix still counts in the result.
TEST_F(ProofreadStepTest, SkipReviewRunsOnlyTheMechanicalPass) {
  options_.skip_review = true;
  article_.intro = "word ,word";
  auto result = run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 1u);
  EXPECT_EQ(article_.intro, "word, word");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(logs_.lines().empty());
}

TEST_F(ProofreadStepTest, FrenchKeepsTheSpaceBeforeMarks) {
  options_.skip_review = true;
  // "fr-CA" must be treated as French, while "f", a mere beginning of the code, must not.
  for (std::string_view language : {"fr", "fr-CA", "en", "f"}) {
    SCOPED_TRACE(language);
    article_.language = std::string(language);
    // Set again in every round, because the run before has changed the text in place.
    article_.intro = "Vraiment ? Oui ! Alors : on y va ; bien.";
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(article_.intro, language.starts_with("fr")
                                  ? "Vraiment ? Oui ! Alors : on y va ; bien."
                                  : "Vraiment? Oui! Alors: on y va; bien.");
  }
}

TEST_F(ProofreadStepTest, AnUnusableBatchIsSkippedAndTheNextStillApplies) {
  two_batches_with_typos();
  // The first batch gets two unusable answers, the first try and one repeat, and is then given up.
  // The third reply therefore belongs to the second batch.
  server_.script("proofread", {ScriptStep::reply("{"), ScriptStep::reply("{"),
                               ScriptStep::reply(corrections({{7, "teh start", "the start"}}))});
  // The notes are an optional last argument, which run() leaves out; here they must tell the
  // reader which part was not proofread.
  StepNotes notes;
  auto result = proofread_article(completer_, options_, article_, &notes);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 1u);
  EXPECT_EQ(notes.all(), std::vector<std::string>{
                             "The proofreading of part of the article could not be done: the AI "
                             "model's answers were not JSON; spelling and typing mistakes in it "
                             "may remain."});
  EXPECT_TRUE(paragraph_text(0).starts_with("Teh start ")) << paragraph_text(0);
  EXPECT_TRUE(paragraph_text(1).starts_with("Now the start ")) << paragraph_text(1);
  EXPECT_EQ(batches(), (std::vector<Ids>{{6}, {6}, {7}}));
  // One warning for the batch, not one for each failed try.
  const auto warnings = logged(kTarget, spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(
      warnings[0].starts_with("the proofreading gave no usable answer (the answer was "
                              "not valid JSON"))
      << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("); the text stays as it is")) << warnings[0];
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"proofreading: 1 correction(s) applied"}));
}

// An error from the provider ends the step, unlike an unusable answer. The mechanical pass has
// already changed the article by then, and that change stays.
TEST_F(ProofreadStepTest, AProviderErrorKeepsOnlyTheFirstPass) {
  two_batches_with_typos();
  article_.title = "word ,word";
  // The first batch gets a valid correction before the second request is refused.
  server_.script("proofread", {ScriptStep::reply(corrections({{6, "Teh start", "The start"}})),
                               review_test::rejected_key()});
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(result.error().text(), review_test::kRejectedKey);
  EXPECT_EQ(article_.title, "word, word");
  // The correction for paragraph 6 had arrived but was not applied: the model's corrections are
  // held until every batch is done, so a failed step leaves none of them half applied.
  EXPECT_TRUE(paragraph_text(0).starts_with("Teh start ")) << paragraph_text(0);
  EXPECT_EQ(server_.requests("proofread").size(), 2u);
  EXPECT_TRUE(logged(kTarget, spdlog::level::info).empty());
}

TEST_F(ProofreadStepTest, ACorrectionCannotChangeANumber) {
  article_ = {};
  article_.language = "en";
  article_.intro = "It links 3 apps and 2 calenders.";
  // The first correction would turn the figure 3 into a word and is refused. The second keeps the
  // 2 and changes only the spelling, so it is applied, and the result is 1.
  server_.script("proofread",
                 {ScriptStep::reply(corrections(
                     {{2, "3 apps", "three apps"}, {2, "2 calenders", "2 calendars"}}))});
  auto result = run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 1u);
  EXPECT_EQ(article_.intro, "It links 3 apps and 2 calendars.");
}

}  // namespace proofread_test
}  // namespace quillory::pipeline
