/*
 * Tests the checks on an article's title, summary, introduction, conclusion, search data and FAQ,
 * and the model call that applies them. The checks run without a model: a passing reply is altered
 * and the returned list of problems is compared word for word. That wording matters beyond the
 * tests, as the same sentences go to the model as reasons in the repair turn. The last test
 * scripts a completer and follows one call through its first answer, its repair and the problems
 * that remain.
 */
#include "pipeline/steps/intro_conclusion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/scripted_completer.hpp"
#include "prompts/render.hpp"
#include "util/json_codec.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using writing::IntroConclusionReply;

// A smaller segment than the media one: text::numbers_said_in_transcript accepts a vector of it,
// with just a start time and a text.
struct Segment {
  int64_t start_ms = 0;
  std::string text;
};

// One-byte and two-byte characters take turns, so chars(50) is 75 bytes and a check that counted
// bytes would miss the limits. It holds no spaces or digits that could set off another check.
std::string chars(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i % 2 ? "\u00E9" : "a";  // characters, not bytes
  return out;
}

// A framing that passes every check.
IntroConclusionReply good_reply() {
  // 300 and 5 are backed by the fixture's spoken "three hundred" and "five", and the lengths 50
  // and 150 lie inside the accepted ranges. A value that broke a rule here would add its problem
  // to the expected lists below.
  IntroConclusionReply r;
  r.title = "A fair look at the new camera";
  r.summary = "It is a good camera for 300 euros.";
  r.intro = "The camera has 5 lenses.";
  r.conclusion = "Buy it if you travel.";
  r.meta_title = chars(50);
  r.meta_description = chars(150);
  r.slug = "new-camera";
  r.keywords = {"camera"};
  r.faq = {{"How many lenses?", "It has 5."}};
  return r;
}

class CheckIntroConclusionTest : public ::testing::Test {
 protected:
  std::vector<std::string> check(const IntroConclusionReply& reply) {
    return check_intro_conclusion(reply, {never_use_, known_, section_numbers_, english_});
  }
  // The change works on a fresh passing reply, so the problems that come back belong to that
  // change.
  std::vector<std::string> check_with(std::function<void(IntroConclusionReply&)> change) {
    IntroConclusionReply reply = good_reply();
    change(reply);
    return check(reply);
  }

  static text::NumberSet numbers_of(std::string_view text) {
    text::NumberSet set;
    set.add_text(text, text::Language::english());
    return set;
  }

  // Has to stay above known_, whose initialiser reads it. Numbers said as words count as figures:
  // the transcript gives 300 and 5, the section sentence 12.
  const text::Language english_ = text::Language::english();
  std::vector<std::string> never_use_ = {"Utilize", "world class"};
  text::TextIndex known_ = text::numbers_said_in_transcript(
      std::vector<Segment>{{0, "it costs three hundred euros, with five lenses"}}, english_);
  text::NumberSet section_numbers_ = numbers_of("All twelve tests passed.");
};

TEST_F(CheckIntroConclusionTest, AGoodFramingPasses) { EXPECT_TRUE(check(good_reply()).empty()); }

// The limits applied are wider than those named in the messages: a meta title passes from 45 to
// 62, a description from 140 to 162, a title at 65. Surrounding whitespace is not counted, so 44
// characters and a space are still 44, and 62 between a newline and a tab pass.
TEST_F(CheckIntroConclusionTest, FieldLengthsCountTrimmedCharacters) {
  struct Case {
    std::string_view name;
    std::function<void(IntroConclusionReply&)> change;
    std::vector<std::string> problems;
  };
  const std::string meta_title =
      "metaTitle must be 50 to 60 characters and contain the focus keyword (it has ";
  const std::string meta_description = "metaDescription must be 150 to 160 characters (it has ";
  for (const auto& c : std::to_array<Case>({
           {"metaTitle 44", [](auto& r) { r.meta_title = chars(44); }, {meta_title + "44)"}},
           {"metaTitle 44 and a space",
            [](auto& r) { r.meta_title = chars(44) + " "; },
            {meta_title + "44)"}},
           {"metaTitle 45", [](auto& r) { r.meta_title = chars(45); }, {}},
           {"metaTitle 62", [](auto& r) { r.meta_title = "\n" + chars(62) + "\t"; }, {}},
           {"metaTitle 63", [](auto& r) { r.meta_title = chars(63); }, {meta_title + "63)"}},
           {"metaDescription 139",
            [](auto& r) { r.meta_description = chars(139); },
            {meta_description + "139)"}},
           {"metaDescription 140", [](auto& r) { r.meta_description = chars(140); }, {}},
           {"metaDescription 162", [](auto& r) { r.meta_description = chars(162); }, {}},
           {"metaDescription 163",
            [](auto& r) { r.meta_description = chars(163); },
            {meta_description + "163)"}},
           {"title 65", [](auto& r) { r.title = chars(65); }, {}},
           {"title 66",
            [](auto& r) { r.title = chars(66); },
            {"the title must be at most 60 characters (it has 66)"}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_with(c.change), c.problems);
  }
}

// Phrases are found inside longer words in either letter case ("Unlocking" gives unlock) and
// reported in the phrase list's order. Never-use entries need whole words, but are searched for in
// the FAQ too.
TEST_F(CheckIntroConclusionTest, RefusesOverusedPhrasesAndNeverUseWords) {
  struct Case {
    std::string_view name;
    std::function<void(IntroConclusionReply&)> change;
    std::vector<std::string> problems;
  };
  const std::string phrases = "remove these overused phrases: ";
  const std::string never =
      "these words are on the brand's never-use list, so rewrite without them: ";
  for (const auto& c : std::to_array<Case>({
           {"capital letters",
            [](auto& r) { r.intro = "Unlocking it. It Delves deep."; },
            {phrases + "unlock, delve"}},
           {"list order, not text order",
            [](auto& r) { r.summary = "Nowadays it is a game-changer."; },
            {phrases + "game-changer, nowadays"}},
           {"typographic apostrophe",
            [](auto& r) { r.conclusion = "In today\u2019s market."; },
            {}},
           {"straight apostrophe",
            [](auto& r) { r.meta_description = chars(140) + " in today's"; },
            {phrases + "in today's"}},
           {"the FAQ is not searched for phrases",
            [](auto& r) {
              r.faq = {{"Can we dive into it?", "Yes."}};
            },
            {}},
           {"never-use words, whole words in any case",
            [](auto& r) {
              // Letter case is ignored and the slash parts words as a space does, so both entries
              // match. The message gives the list's spelling.
              r.faq = {{"Why?", "We UTILIZE it; a world/class fit."}};
            },
            {never + "Utilize, world class"}},
           {"part of a word is no hit", [](auto& r) { r.intro = "We utilized it worldwide."; }, {}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_with(c.change), c.problems);
  }
}

// One message covers the three fields, however many are blank, and whitespace counts as blank. The
// summary may be empty.
TEST_F(CheckIntroConclusionTest, TitleIntroAndConclusionMustBeFilled) {
  const std::vector<std::string> filled = {"title, intro and conclusion must all be filled in"};
  EXPECT_EQ(check_with([](auto& r) { r.intro = "   \n"; }), filled);
  EXPECT_EQ(check_with([](auto& r) {
              r.title = "";
              r.conclusion = " ";
            }),
            filled);
  EXPECT_TRUE(check_with([](auto& r) { r.summary = ""; }).empty());
}

// Numbers are compared by value, so 5.0 matches the spoken "five" and 300.00 "three hundred". A
// section's own text backs a number as well as the transcript does.
TEST_F(CheckIntroConclusionTest, RefusesNumbersFoundNowhereInTheMaterial) {
  struct Case {
    std::string_view name;
    std::function<void(IntroConclusionReply&)> change;
    std::vector<std::string> problems;
  };
  const std::string unknown = "these numbers appear nowhere in the material: ";
  for (const auto& c : std::to_array<Case>({
           {"said as a word", [](auto& r) { r.intro = "It has 5.0 lenses for 300.00 euros."; }, {}},
           {"written in a section", [](auto& r) { r.conclusion = "All 12 tests passed."; }, {}},
           {"only in the title and search data",
            [](auto& r) {
              // The title and the search data are not searched for numbers. The lengths stay in
              // range, 48 + 3 = 51 and 147 + 5 = 152, so no length problem mixes in.
              r.title = "7 reasons";
              r.meta_title = chars(48) + " 99";
              r.meta_description = chars(147) + " 2024";
            },
            {}},
           {"in the FAQ answer",
            [](auto& r) {
              r.faq = {{"Is it new?", "Yes, since 2024."}};
            },
            {unknown + "2024"}},
           {"in order, each once",
            [](auto& r) {
              // Traced in order: 9 and 10 from the summary, 1.5 from the FAQ question, then the
              // answer's 9, which is already listed.
              r.summary = "Rated 9 of 10.";
              r.faq = {{"How long is 1.5 hours?", "9 times longer."}};
            },
            {unknown + "9, 10, 1.5"}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_with(c.change), c.problems);
  }
}

TEST_F(CheckIntroConclusionTest, ProblemsComeInCheckOrder) {
  IntroConclusionReply r;
  // 70 characters plus the 7 of " unlock" make the reported length of 77. The 77 in the last
  // problem comes from the summary instead. The fields left unset bring the two zero lengths and
  // the problem about unfilled fields.
  r.title = chars(70) + " unlock";
  r.summary = "A world class 77.";
  EXPECT_EQ(check(r),
            (std::vector<std::string>{
                "metaTitle must be 50 to 60 characters and contain the focus keyword (it has 0)",
                "metaDescription must be 150 to 160 characters (it has 0)",
                "the title must be at most 60 characters (it has 77)",
                "remove these overused phrases: unlock",
                "these words are on the brand's never-use list, so rewrite without them: world "
                "class",
                "title, intro and conclusion must all be filled in",
                "these numbers appear nowhere in the material: 77"}));
}

TEST(CallIntroConclusion, RepairsOnceAndReturnsTheRemainingProblems) {
  IntroConclusionReply reply = good_reply();
  reply.meta_title = chars(40);
  reply.intro = "It ships in 48 hours. Superb.";
  const std::string text = util::json::to_json(reply, util::JsonStyle::compact);
  ScriptedCompleter model;
  // Both answers are the same text, so the repair mends nothing. The second is accepted all the
  // same, with its problems listed for the caller, and no third request is made.
  model.replies.push_back(reply_text(text));
  model.replies.push_back(reply_text(text));

  writing::ArticleSection section;
  section.blocks = {writing::Paragraph{"It has 5 lenses and costs 300."}};
  std::vector<writing::ArticleSection> sections = {section};
  text::TextIndex known;  // nothing said: the sections alone back 5 and 300
  records::JobOptions options;
  options.brand_voice_avoid = {"superb"};
  auto result = call_intro_conclusion(model, "Frame the article.", "System.", options, known,
                                      sections, text::Language::english());
  ASSERT_TRUE(result && result->accepted);
  const std::vector<std::string> problems = {
      "metaTitle must be 50 to 60 characters and contain the focus keyword (it has 40)",
      "these words are on the brand's never-use list, so rewrite without them: superb",
      "these numbers appear nowhere in the material: 48"};
  EXPECT_EQ(result->accepted->problems, problems);
  EXPECT_EQ(result->accepted->reply, reply);

  ASSERT_EQ(model.requests.size(), 2u);
  const ai::ChatRequest& first = model.requests[0].second;
  EXPECT_EQ(model.requests[0].first, ai::RouteStep::write);
  EXPECT_EQ(first.schema->name, "framing");
  EXPECT_EQ(*first.schema->schema, writing::article_meta_schema());
  EXPECT_EQ(first.max_tokens, 2500u);
  EXPECT_EQ(first.temperature, 0.4f);
  EXPECT_EQ(first.system, "System.");
  EXPECT_FALSE(first.light);
  const ai::ChatRequest& second = model.requests[1].second;
  // The repair turn holds the first message, the reply exactly as it was sent, and the repair
  // prompt filled with the problems. Both answers break the same rules, so the list expected in
  // the result also serves as these reasons.
  ASSERT_EQ(second.messages.size(), 3u);
  EXPECT_EQ(message_text(second.messages[1]), text);
  EXPECT_EQ(message_text(second.messages[2]),
            prompts::render_prompt("repair", nlohmann::json{{"reasons", problems}}).value());
}

}  // namespace
}  // namespace quillory::pipeline
