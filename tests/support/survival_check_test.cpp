// Survival on a small article: what counts as reaching it, and the faults
// that name the pass behind a loss.
#include "support/survival_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quillory::testing {
namespace survival_check_test {

using nlohmann::json;
using writing::Article;
using writing::Removal;

// Puts the paragraphs into one section, s1, and files the given removals as the generation record.
// The heading matches the one section_reply writes: headings count as sentences too, so a
// different one here would add a lost sentence to the expected faults.
Article article_of(std::vector<std::string> paragraphs, std::vector<Removal> removals = {}) {
  Article a;
  a.language = "en";
  a.title = "The Bolt";
  writing::ArticleSection s{.id = "s1", .heading = "What it costs"};
  for (std::string& p : paragraphs) s.blocks.push_back(writing::Paragraph{std::move(p)});
  a.sections.push_back(std::move(s));
  a.generation = writing::Generation{.removals = std::move(removals)};
  return a;
}

// A reply with one section holding one paragraph. json::array states that blocks is an array; with
// bare braces nlohmann::json decides between array and object from the shape of the list.
std::vector<WriterReply> section_reply(std::string text) {
  return {{"section \"What it costs\"",
           json{{"heading", "What it costs"},
                {"blocks", json::array({{{"kind", "paragraph"}, {"text", std::move(text)}}})}}}};
}

TEST(SurvivalFaults, MechanicalEditsReachTheArticle) {
  const std::vector<std::string> names = {"Lund & Moss"};  // read past, as in every scenario
  // The first sentence has 7 words, too few for one change in eight, so emphasis, case and the
  // number in words must match without using up a change. The second has 12 words besides the
  // name, which allows one: the misspelled receipt.
  const Article shown = article_of(
      {"The bolt costs 15,000 euros in all. Lund & Moss ship every order with a spare bit, a coin "
       "and a receipt."});
  // Emphasis, case, a number in words, a typo the proofreading fixed.
  EXPECT_EQ(survival_faults(section_reply("The **Bolt** costs fifteen thousand euros in all. "
                                          "Lund & Moss ship every order with a spare bit, a "
                                          "coin and a reciept."),
                            shown, {}, names),
            std::vector<std::string>{});
}

TEST(SurvivalFaults, ALossNamesThePassOrThatNoneRecordedIt) {
  const Removal cut{"drop_repeated_article_sentences", "s1", "The tool opens with a coin.",
                    "it says again what an earlier sentence says"};
  const Article shown = article_of({"The tool costs 120 euros."}, {cut});
  // The first sentence stands in the article and gives no fault. Of the two lost ones, the
  // record's text fits just the coin sentence, so the bit sentence gets the no-record wording
  // instead of borrowing the other one's pass.
  EXPECT_EQ(survival_faults(section_reply("The tool costs 120 euros. The tool opens with a coin. "
                                          "A bit costs 9 euros."),
                            shown, {}, {}),
            (std::vector<std::string>{
                "lost from section \"What it costs\": \"The tool opens with a coin.\" (removed by "
                "drop_repeated_article_sentences in s1: it says again what an earlier sentence "
                "says)",
                "lost from section \"What it costs\": \"A bit costs 9 euros.\" (no pass recorded "
                "its removal)"}));
}

// A sentence has to reach its own place: the FAQ saying it too does not
// save one lost from a section, nor the body one lost from the FAQ.
TEST(SurvivalFaults, ASentenceReachesItsOwnPlace) {
  Article shown = article_of({"The tool costs 120 euros."});
  shown.faq.push_back({"Does it open easily?", "The tool opens with a coin."});
  EXPECT_EQ(survival_faults(section_reply("The tool costs 120 euros. The tool opens with a coin."),
                            shown, {}, {}),
            (std::vector<std::string>{"lost from section \"What it costs\": \"The tool opens with "
                                      "a coin.\" (no pass recorded its removal)"}));
  const std::vector<WriterReply> faq = {
      {"faq", json{{"faq", json::array({{{"question", "What does it cost?"},
                                         {"answer", "The tool costs 120 euros."}}})}}}};
  // The body holds the answer word for word, but the article's FAQ has another question and
  // answer, so both sentences are lost. nlohmann::json keeps object keys sorted, so answer comes
  // before question whatever order the reply was written in.
  EXPECT_EQ(survival_faults(faq, shown, {}, {}),
            (std::vector<std::string>{
                "lost from faq: \"The tool costs 120 euros.\" (no pass recorded its removal)",
                "lost from faq: \"What does it cost?\" (no pass recorded its removal)"}));
}

// A listed text goes, recorded; what the sentence says besides it stays.
TEST(SurvivalFaults, ListedRemovals) {
  // The first entry is part of a sentence and the second a whole one, so the cases below cover
  // both a cut and a full removal.
  const std::vector<ExpectedRemoval> listed = {{"As you can see here", "meta talk"},
                                               {"It holds 45 kg.", "the planted figure"}};
  const auto faults = [&](std::vector<std::string> paragraphs, std::vector<Removal> removals) {
    return survival_faults(section_reply("As you can see here, the bracket sits flush with the "
                                         "wall. It holds 45 kg."),
                           article_of(std::move(paragraphs), std::move(removals)), listed, {});
  };
  const std::vector<Removal> recorded = {
      {"clean_block_texts", "s1", "As you can see here, the bracket sits flush with the wall.",
       "meta"},
      {"drop_unknown_number_sentences", "s1", "It holds 45 kg.", "never said: 45"}};
  EXPECT_EQ(faults({"The bracket sits flush with the wall."}, recorded),
            std::vector<std::string>{});
  EXPECT_EQ(
      faults({"The bracket sits flush with the wall."}, {recorded[0]}),
      std::vector<std::string>{
          "went as listed (the planted figure) but no pass recorded it: \"It holds 45 kg.\""});
  // A record does not excuse the rest: "the bracket sits flush with the wall" must still stand,
  // and this paragraph has too few of its words.
  EXPECT_EQ(faults({"The bracket is on."}, recorded),
            std::vector<std::string>{
                "lost with its listed part (meta talk): \"As you can see here, the bracket sits "
                "flush with the wall.\""});
  // The record claims the removal, but the article's own text decides, so the sentence counts as
  // still there.
  EXPECT_EQ(faults({"The bracket sits flush with the wall. It holds 45 kg."}, recorded),
            std::vector<std::string>{
                "listed to go (the planted figure) but still there: \"It holds 45 kg.\""});
}

}  // namespace survival_check_test
}  // namespace quillory::testing
