// The extras step through the real router against the scripted model
// server: which lists each content type gets and where, the soft failure,
// and the ground check of the model's items.
#include "pipeline/steps/extras.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/common/step_notes.hpp"
#include "review_steps_fixture.hpp"

namespace quillory::pipeline {
namespace extras_test {

using nlohmann::json;
using peers::ScriptStep;
using plan_test::finding;
using plan_test::own_words;
using records::ContentType;
using review_test::paragraph;
using review_test::section;
using writing::Heading;
using writing::List;
using Ids = std::vector<std::string>;

// The log target that logged() is asked for. The soft failure row expects one warning under
// exactly this name, so a renamed target in the step makes that row fail.
constexpr std::string_view kTarget = "quillory_lib::pipeline::extras";

// The twelve lists in reply order, each under its reply key.
constexpr std::string_view kKeys[] = {
    "pros",      "cons",     "bestFor",      "notFor",          "objectives", "recap",
    "takeaways", "mentions", "requirements", "troubleshooting", "guest",      "whatsNew"};

// A reply whose lists are all empty but those given.
std::string extras_reply(const std::vector<std::pair<std::string_view, Ids>>& lists) {
  json reply = json::object();
  // Each key is set to an empty array first and the given lists are written over it after, so a
  // list the caller leaves out is still present in the reply.
  for (std::string_view key : kKeys) reply[std::string(key)] = json::array();
  for (const auto& [key, items] : lists) reply[std::string(key)] = items;
  return reply.dump();
}

// Two items of distinct words in every list.
std::string full_reply() {
  std::vector<std::pair<std::string_view, Ids>> lists;
  // The start number moves on by 12 for each list, because a list takes two items of six. The pros
  // start at 0 and 6, the cons at 12 and 18, and whatsNew, the last, at 132 and 138, so no two
  // items begin at the same number.
  std::size_t n = 0;
  for (std::string_view key : kKeys) {
    lists.push_back({key, {own_words(n, 6), own_words(n + 6, 6)}});
    n += 12;
  }
  return extras_reply(lists);
}

// The numbers are those the check's prompt gives the items: they start at 1 and run on across the
// lists. The two arrays are kept apart because only the unsupported ones make the step drop an
// item.
std::string ground_reply(const std::vector<uint64_t>& unsupported,
                         const std::vector<uint64_t>& repeated = {}) {
  return json{{"unsupported", unsupported}, {"repeated", repeated}}.dump();
}

// The order of the sections is kept, so comparing the result with a list of ids also checks the
// order in which the sections are shown.
Ids ids_of(const std::vector<writing::ArticleSection>& sections) {
  Ids out;
  for (const auto& s : sections) out.push_back(s.id);
  return out;
}

class ExtrasStepTest : public review_test::ReviewStepTest {
 protected:
  ExtrasStepTest() {
    // The second section runs from 60'000 to 150'000 ms, and the verdicts at 70'000 and 90'000
    // fall inside it. The translated review test reads that end time back as the place of its last
    // list.
    sections_ = {section("s1", "Setting up", {paragraph("The account setup takes five minutes.")}),
                 section("s2", "Exports", {paragraph("Exports come as PDF files.")})};
    sections_[1].start_ms = 60'000;
    sections_[1].end_ms = 150'000;
    verdicts_ = {finding("negative", "Large exports fail", "said", 70'000),
                 finding("price", "The basic plan costs 9 dollars a month", "shown", 90'000),
                 finding("positive", "Setup is quick", "said", 5'000)};
  }

  // Passes no StepNotes. A test that wants to see the job's warnings has to call write_extras
  // itself, as the table test does.
  std::expected<text::FixedLists, jobs::StageError> run(
      text::Translating translating = text::Translating::no, std::string_view language = "en") {
    return write_extras(completer_, options_, sections_, verdicts_, {}, translating, language, "");
  }
  // The list sections of the takeaways an seo article shows.
  std::vector<std::string> takeaways(const text::FixedLists& lists) const {
    // Reads only the first block of the first leading section, which fits an seo article, where
    // the takeaways stand alone. For an interview that section would be x-guest. A block of
    // another type makes std::get throw, so the test fails instead of reading something wrong.
    if (lists.leading.empty()) return {};
    return std::get<writing::List>(lists.leading.at(0).blocks.at(0)).items;
  }

  std::vector<writing::ArticleSection> sections_;
  std::vector<writing::Verdict> verdicts_;
};

TEST_F(ExtrasStepTest, EachContentTypeGetsItsListsInPlace) {
  struct Case {
    std::string label;
    ContentType type;
    std::optional<std::string> reply;  // none: two unusable replies
    Ids leading;
    Ids trailing;
    std::size_t requests;  // of "extras"
    // These two have defaults so that most rows can end at the request count. A row that sets
    // sections must write out skip_review before it, as "no sections" does with false, false.
    bool skip_review = false;
    bool sections = true;
  };
  // A count of 0 does not mean an empty result: the listicle gets x-glance without asking the
  // model. The two news rows show the split: x-issues and x-pricing survive the failed call, and
  // only x-new depends on the reply.
  const Case cases[] = {
      {"seo with skip_review", ContentType::seo, full_reply(), {}, {}, 0, true},
      {"no sections", ContentType::review, full_reply(), {}, {}, 0, false, false},
      {"listicle", ContentType::listicle, full_reply(), {}, {"x-glance"}, 0},
      {"news, soft failure", ContentType::news, std::nullopt, {}, {"x-issues", "x-pricing"}, 2},
      {"news", ContentType::news, full_reply(), {"x-new"}, {"x-issues", "x-pricing"}, 1},
      {"review", ContentType::review, full_reply(), {"x-pros-cons"}, {"x-pricing", "x-who"}, 1},
      {"podcast",
       ContentType::podcast,
       full_reply(),
       {"x-takeaways"},
       {"x-chapters", "x-mentions"},
       1},
      {"interview", ContentType::interview, full_reply(), {"x-guest", "x-takeaways"}, {}, 1},
      {"seo", ContentType::seo, full_reply(), {"x-takeaways"}, {}, 1},
  };
  // One row empties sections_, so the full set is kept here and put back for the rows after it.
  const auto all_sections = sections_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    options_.content_type = c.type;
    options_.skip_review = c.skip_review;
    sections_ = c.sections ? all_sections : std::vector<writing::ArticleSection>{};
    // The server's requests and the log lines pile up over the rows, so each row notes the counts
    // before its run and compares only the growth.
    const std::size_t before = server_.requests("extras").size();
    const std::size_t warned = logged(kTarget, spdlog::level::warn).size();
    // A row that expects no request gets no script. For the soft failure "{" is scripted twice,
    // because the step asks a second time after an answer it cannot parse; that is why the row
    // counts 2 requests.
    if (c.requests > 0) {
      server_.script("extras", c.reply
                                   ? std::vector{ScriptStep::reply(*c.reply)}
                                   : std::vector{ScriptStep::reply("{"), ScriptStep::reply("{")});
    }
    StepNotes notes;
    auto result = write_extras(completer_, options_, sections_, verdicts_, {},
                               text::Translating::no, "en", "", {}, &notes);
    // An assertion that stops the test, since the lines below dereference the result.
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(ids_of(result->leading), c.leading);
    // A soft failure is named in the job's warnings.
    EXPECT_EQ(notes.all(), c.reply ? std::vector<std::string>{}
                                   : std::vector<std::string>{
                                         "Making the lists drawn from the article (such as what "
                                         "is needed, a recap) could not be done: the AI model's "
                                         "answers were not JSON; the article has only the lists "
                                         "made without the model."});
    EXPECT_EQ(ids_of(result->trailing), c.trailing);
    EXPECT_EQ(server_.requests("extras").size() - before, c.requests);
    const auto warnings = logged(kTarget, spdlog::level::warn);
    // Stops the test on a wrong count, so that warnings.back() below is reached only when there is
    // a warning to read.
    ASSERT_EQ(warnings.size() - warned, c.reply ? 0u : 1u);
    if (!c.reply) {
      // Only the start and the end of the line are compared. The JSON parser's own message about
      // the place of the error stands between them and is left open.
      EXPECT_TRUE(warnings.back().starts_with(
          "the fixed lists could not be made (the answer was not valid JSON"))
          << warnings.back();
      EXPECT_TRUE(warnings.back().ends_with("); the article gets only what needs no model"));
    }
  }
}

TEST_F(ExtrasStepTest, TheCallAndTheCheckSeeTheSectionsAndVerdicts) {
  options_.content_type = ContentType::review;
  // One item in each of two lists is enough to show that the check numbers its items across lists.
  // No reply is scripted for the check here: only what it is sent matters.
  server_.script(
      "extras", {ScriptStep::reply(extras_reply({{"pros", {"Setup takes five minutes"}},
                                                 {"cons", {"Large exports fail on big files"}}}))});
  ASSERT_TRUE(run().has_value());
  const auto extras = server_.requests("extras");
  ASSERT_EQ(extras.size(), 1u);
  review_test::expect_call_settings(extras[0], 1500, 0.2, true);
  // In the prompt of the call a verdict is written with its kind in front, while the check below
  // gets the bare statement.
  EXPECT_NE(extras[0].prompt().find("- price: The basic plan costs 9 dollars a month"),
            std::string::npos)
      << extras[0].prompt();

  const auto checks = server_.requests("grounding");
  ASSERT_EQ(checks.size(), 1u);
  const std::string prompt = checks[0].prompt();
  // The check sees the headings and paragraphs one per line, then an empty line and the
  // statements. The verdicts keep the order they were given in: the one at 5'000 ms stays last,
  // after those at 70'000 and 90'000.
  EXPECT_NE(prompt.find("Setting up\nThe account setup takes five minutes.\nExports\nExports "
                        "come as PDF files.\n\nPoints from the video:\nLarge exports fail\n"
                        "The basic plan costs 9 dollars a month\nSetup is quick"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("1. Setup takes five minutes"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("2. Large exports fail on big files"), std::string::npos) << prompt;
}

// The verdicts are in the video's words: a translated review keeps the
// model's translated cons and gets no list made of the statements.
TEST_F(ExtrasStepTest, ATranslatedReviewCopiesNoVerdictAndIsTitledInItsLanguage) {
  options_.content_type = ContentType::review;
  server_.script("extras",
                 {ScriptStep::reply(extras_reply({{"pros", {"設定は5分で終わります。"}},
                                                  {"cons", {"大きな書き出しは失敗します。"}},
                                                  {"bestFor", {"小規模なチーム。"}}}))});
  auto result = run(text::Translating::yes, "ja");
  ASSERT_TRUE(result.has_value()) << result.error().text();
  // Both headings and the section title come in Japanese although the fixture's verdicts are
  // English, and the cons hold just the model's item, without "Large exports fail".
  EXPECT_EQ(result->leading, (std::vector{text::list_section(
                                 "x-pros-cons", "長所と短所のまとめ",
                                 {Heading{3, "良い点"}, List{{"設定は5分で終わります。"}},
                                  Heading{3, "気になる点"}, List{{"大きな書き出しは失敗します。"}}},
                                 0)}));
  // The untranslated review in the table above also has x-pricing here. That list is made of the
  // verdicts' statements, so it is missing now, though the fixture still holds a price verdict.
  // The last argument is the end of the last section, 150'000 ms.
  EXPECT_EQ(
      result->trailing,
      (std::vector{text::list_section("x-who", "どんな人に向いているか",
                                      {Heading{3, "向いている人"}, List{{"小規模なチーム。"}}},
                                      sections_.back().end_ms)}));
}

TEST_F(ExtrasStepTest, UnsupportedItemsGoUnlessNearlyAllAreFlagged) {
  options_.content_type = ContentType::seo;
  // Item i starts at word 6 * i and is six words long, so neighbouring items do not overlap: 0 to
  // 5, 6 to 11 and so on.
  auto items = [](std::size_t n) {
    Ids out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(own_words(6 * i, 6));
    return out;
  };
  // Both ends are included and counting starts at 1, as in the check's prompt: numbers(1, 9) flags
  // the first nine items and leaves the tenth.
  auto numbers = [](uint64_t from, uint64_t to) {
    std::vector<uint64_t> out;
    for (uint64_t n = from; n <= to; ++n) out.push_back(n);
    return out;
  };
  struct Case {
    std::string label;
    std::vector<std::pair<std::string_view, Ids>> reply;
    std::string check;
    Ids kept;  // the takeaways shown
  };
  // The limit is a strict "more than 90 %". Ten of 11 is about 90.9 %, so the check's answer is
  // set aside and all stay; nine of 10 is exactly 90 %, so they go. In the last row the pros item
  // is number 1, which makes 2 the first takeaway, and the second is kept.
  const Case cases[] = {
      {"11 items, 10 flagged: over 90 %, all stay",
       {{"takeaways", items(11)}},
       ground_reply(numbers(1, 10)),
       items(11)},
      {"10 items, 9 flagged: exactly 90 %, the nine go",
       {{"takeaways", items(10)}},
       ground_reply(numbers(1, 9)),
       {items(10).back()}},
      {"flagged only as repeated: all stay",
       {{"takeaways", items(3)}},
       ground_reply({}, {1, 2, 3}),
       items(3)},
      {"numbered across the lists, pros first",
       {{"pros", {own_words(600, 6)}}, {"takeaways", items(2)}},
       ground_reply({2}),
       {items(2).back()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row scripts one reply for the call and one for the check, and its run uses both up, so
    // no answer reaches the next row.
    server_.script("extras", {ScriptStep::reply(extras_reply(c.reply))});
    server_.script("grounding", {ScriptStep::reply(c.check)});
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(takeaways(*result), c.kept);
  }
}

TEST_F(ExtrasStepTest, AProviderErrorInTheCheckGivesNoList) {
  options_.content_type = ContentType::news;
  server_.script("extras", {ScriptStep::reply(full_reply())});
  // The failure is repeated, so asking again gets the same error. It reaches the caller as
  // retryable, and the good reply of the first call is not handed out unchecked, not even with the
  // lists that need no model.
  server_.script("grounding", {ScriptStep::failure(500, "boom", "server_error").repeated()});
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), jobs::StageError::Kind::retryable);
}

// Unlike an unusable answer, a rejected key is no soft failure: the step returns the permanent
// error with its text and stops before the check is asked.
TEST_F(ExtrasStepTest, ARejectedKeyInTheCallGivesNoList) {
  options_.content_type = ContentType::review;
  server_.script("extras", {review_test::rejected_key()});
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(result.error().text(), review_test::kRejectedKey);
  EXPECT_TRUE(server_.requests("grounding").empty());
}

}  // namespace extras_test
}  // namespace quillory::pipeline
