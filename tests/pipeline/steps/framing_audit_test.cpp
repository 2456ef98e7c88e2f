// The framing audit through the real router against the scripted model
// server: the reply check and its repair turn, the numbers test, the
// candidate's fields, the findings test and the ground pass of the intro
// and conclusion; and the FAQ clean-up it shares with the write stage.
#include "pipeline/steps/framing_audit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "review_steps_fixture.hpp"

namespace quillory::pipeline {
namespace framing_audit_test {

using nlohmann::json;
using peers::ScriptStep;
using plan_test::own_words;
using review_test::paragraph;
using review_test::section;
using writing::FaqItem;
using Items = std::vector<FaqItem>;

// Log target the tests filter on; it has to match the one the audit writes to.
constexpr std::string_view kTarget = "quillory_lib::pipeline::audit";
constexpr std::string_view kSystem = "System text of the article.";

// A sentence of `n` words of its own, the first numbered `first`.
std::string sentence(std::size_t first, std::size_t n) {
  // Needs n of at least 1: on an empty string s[0] is the terminator, which must not be
  // overwritten.
  std::string s = own_words(first, n);
  s[0] = 'W';
  return s + ".";
}
std::string sentences(std::initializer_list<std::pair<std::size_t, std::size_t>> parts) {
  std::string out;
  for (auto [first, n] : parts) out += (out.empty() ? "" : " ") + sentence(first, n);
  return out;
}

TEST(KeepCleanFaqItems, CleansAndDropsWhatIsLeftEmpty) {
  // The bare ** question is empty once its markup is gone, and the answer that only points at the
  // screen is cleaned away, so both items go whole. An answer that opens by repeating its question
  // loses just the repeat.
  const Items items = {{"**Setup:** How long does it take?", "Five minutes."},
                       {"**", "Fine."},
                       {"Why?", "The screen shows it."},
                       {"Is it free? ", "Is it free? No, it costs 9 dollars."}};
  EXPECT_EQ(keep_clean_faq_items(items, text::Language::english()),
            (Items{{"Setup: How long does it take?", "Five minutes."},
                   {"Is it free?", "No, it costs 9 dollars."}}));
}

// What the model sends back; by default a rewrite that passes every check.
struct Reply {
  std::string title = "Quick guide to invoices";
  // The lengths matter: the conclusion has 25 + 25 = 50 words, above the 40-word floor that the
  // findings cases go under, and the intro has 70. Shorter defaults could turn unrelated accepted
  // cases into refusals.
  std::string summary = sentence(1000, 10);
  std::string intro = sentences({{1100, 35}, {1200, 35}});
  std::string conclusion = sentences({{1300, 25}, {1400, 25}});
  std::string meta_title = "Quick guide to invoices for freelancers";
  std::string meta_description = "How freelancers send invoices in two clicks.";
  Items faq;

  std::string dump() const {
    // Starting from an explicit array sends an empty FAQ as [] and not as null. The fixed slug
    // below differs from the article's own, which shows that the rewrite does not replace it.
    json items = json::array();
    for (const FaqItem& f : faq) items.push_back({{"question", f.question}, {"answer", f.answer}});
    return json{{"title", title},          {"summary", summary},
                {"intro", intro},          {"conclusion", conclusion},
                {"metaTitle", meta_title}, {"metaDescription", meta_description},
                {"slug", "quick-guide"},   {"keywords", json::array({"invoices"})},
                {"faq", std::move(items)}}
        .dump();
  }
};

// A change to the article as it comes and to the reply, and whether the
// audit then takes the rewrite.
struct AuditCase {
  std::string label;
  // Runs before the audit and before the snapshot in expect_refused, so its changes to the article
  // count as the state to preserve.
  std::function<void(writing::Article&, Reply&)> set_up;
  bool taken;
};

class FramingAuditTest : public review_test::ReviewStepTest {
 protected:
  // The baseline the cases start from. Its sections and old framing hold no 1500, so each number
  // case can add that figure in one place and see whether it counts as a source.
  FramingAuditTest() {
    article_.title = "Guide to invoices";
    article_.language = "en";
    article_.summary = sentence(0, 10);
    article_.intro = sentences({{100, 35}, {200, 35}});
    article_.conclusion = sentences({{300, 25}, {400, 25}});
    article_.seo = {"Guide to invoices", "Freelancers send invoices.", "guide", {"invoices"}};
    article_.faq = {{"Is there a trial?", "There is a trial."},
                    {"Can invoices be exported?", "Exports come as PDF files."}};
    article_.sections = {
        section("s1", "Setting up", {paragraph("The account setup takes five minutes.")}),
        section("s2", "Pricing", {paragraph("The basic plan costs 9 dollars a month.")})};
  }

  // Queues one framing reply and runs the audit once. True means the rewrite was taken, false that
  // it was refused, and an error that the audit could not finish. A test that needs a repair turn
  // must queue the first reply itself.
  std::expected<bool, jobs::StageError> run(const Reply& reply) {
    server_.script("framing", {ScriptStep::reply(reply.dump())});
    return audit_framing_call(completer_, options_, article_, "", std::string(kSystem));
  }
  // Runs the audit and expects false with the article byte for byte as it came.
  void expect_refused(const Reply& reply) {
    // Must be taken before the run. The ASSERT below leaves only this helper, so the calling test
    // carries on after a failure.
    const std::string before = writing::article_to_json(article_);
    auto result = run(reply);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_FALSE(*result);
    EXPECT_EQ(writing::article_to_json(article_), before);
  }
  void expect_taken(const Reply& reply) {
    auto result = run(reply);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_TRUE(*result);
  }

  // Each case on the article as it is now: a taken rewrite holds the
  // reply's four texts, a refused one leaves the article as it was.
  void run_cases(std::span<const AuditCase> cases) {
    // A taken rewrite changes article_, so each case starts again from this copy, restored before
    // set_up runs.
    const writing::Article original = article_;
    for (const AuditCase& c : cases) {
      SCOPED_TRACE(c.label);
      article_ = original;
      Reply reply;
      c.set_up(article_, reply);
      if (!c.taken) {
        expect_refused(reply);
        continue;
      }
      expect_taken(reply);
      // These compare with the raw reply, so a case marked taken needs texts that neither the
      // clean-up nor the ground pass alters.
      EXPECT_EQ(article_.title, reply.title);
      EXPECT_EQ(article_.summary, reply.summary);
      EXPECT_EQ(article_.intro, reply.intro);
      EXPECT_EQ(article_.conclusion, reply.conclusion);
    }
  }

  writing::Article article_;
};

TEST_F(FramingAuditTest, ABlankIntroGetsTheRepairTurnThenNothingChanges) {
  Reply blank;
  blank.intro = " \n ";
  // run() queues the same reply again, so the first turn and the repair turn both get a blank
  // intro. The second failure ends in a refusal, not an error.
  server_.script("framing", {ScriptStep::reply(blank.dump())});  // and once more in the run
  expect_refused(blank);
  const auto sent = server_.requests("framing");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) {
    review_test::expect_call_settings(r, 2500, 0.2, true);
    EXPECT_EQ(r.system, std::optional<std::string>(kSystem));
  }
  // The repair request grows to three messages, and the last tells the model what was wrong.
  ASSERT_EQ(sent[1].messages.size(), 3u);
  EXPECT_NE(sent[1].messages[2].text.find("title, intro and conclusion must all be filled in"),
            std::string::npos)
      << sent[1].messages[2].text;
  // The refusal comes before the ground pass and before the FAQ log line, so neither leaves a
  // trace.
  EXPECT_TRUE(server_.requests("grounding").empty());
  EXPECT_TRUE(logged(kTarget, spdlog::level::info).empty());
}

TEST_F(FramingAuditTest, NewNumbersMustComeFromTheSectionsOrTheOldFraming) {
  const std::string users = "Over 1,500 users send invoices with it.";
  // 1,500, 1.500 and 1500 count as the same number. Sections, captions and the old summary all
  // serve as sources, even though the old summary is being replaced. The added figure is tried in
  // the summary and the intro, while the last case shows which fields are exempt.
  const AuditCase cases[] = {
      {"a number found nowhere, though the rest is better",
       [&](writing::Article&, Reply& r) { r.summary = users; }, false},
      {"the same number written 1.500 in a section",
       [&](writing::Article& a, Reply& r) {
         a.sections[1].blocks.push_back(paragraph("About 1.500 users pay for it."));
         r.summary = users;
       },
       true},
      {"a number the old summary held",
       [&](writing::Article& a, Reply& r) {
         a.summary = "Some 1500 users like it.";
         r.summary = users;
       },
       true},
      {"a number in a figure caption",
       [&](writing::Article& a, Reply& r) {
         a.sections[0].blocks.push_back(writing::Figure{"f1", "1500 users on the chart", "alt"});
         r.intro += " " + users;
       },
       true},
      {"numbers only in the title, meta texts and FAQ are not tested",
       [&](writing::Article&, Reply& r) {
         r.title = "7 quick steps to invoices";
         r.meta_title = "7 quick steps to invoices for 2,000 freelancers";
         r.meta_description = "Send 42 invoices in two clicks.";
         r.faq = {{"What does it cost?", "It costs 99 dollars."}};
       },
       true},
  };
  run_cases(cases);
}

TEST_F(FramingAuditTest, TheCandidateTakesWhatSurvivesItsCleanUp) {
  Reply reply;
  // The title loses its label; the meta title is also trimmed and given a capital. Both sentences
  // of the summary are removed in the clean-up, which leaves nothing, so the article keeps its old
  // summary while the other texts are still replaced.
  reply.title = "Conclusion: Quick guide to invoices";
  reply.summary = "In this article you send invoices fast. It is a game-changer.";
  reply.meta_title = " Summary: quick guide to invoices for freelancers ";
  reply.meta_description = "  How freelancers send invoices in two clicks.  ";
  const std::string old_summary = article_.summary;
  expect_taken(reply);
  EXPECT_EQ(article_.title, "Quick guide to invoices");
  EXPECT_EQ(article_.summary, old_summary);
  EXPECT_EQ(article_.intro, reply.intro);
  EXPECT_EQ(article_.conclusion, reply.conclusion);
  EXPECT_EQ(article_.seo.meta_title, "Quick guide to invoices for freelancers");
  EXPECT_EQ(article_.seo.meta_description, "How freelancers send invoices in two clicks.");
  EXPECT_EQ(article_.seo.slug, "guide");
  EXPECT_EQ(article_.seo.keywords, std::vector<std::string>{"invoices"});
}

TEST_F(FramingAuditTest, TheRewrittenFaqReplacesTheOldOnlyWhenAnItemSurvives) {
  Items seven;
  // Item i draws on words 20 * i to 20 * i + 10, so items do not overlap: item 1 uses 20 to 22 and
  // 25 to 30, and item 2 starts at 40.
  for (std::size_t i = 0; i < 7; ++i)
    seven.push_back({"Question " + own_words(20 * i, 3) + "?", sentence(20 * i + 5, 6)});
  const Items empty_after_clean = {{"**", "Fine."}, {"Why?", "The screen shows it."}};
  struct Case {
    std::string label;
    Items faq;
    Items expected;
    std::string line;
  };
  const Items old = article_.faq;
  // The logged count is taken after the clean-up but before the cap: seven usable items log 7
  // though five are stored, and two items that clean to nothing log 0 and leave the old FAQ in
  // place.
  const Case cases[] = {
      {"seven survive: the first five", seven, Items(seven.begin(), seven.begin() + 5),
       "framing audit: the model wrote 7 FAQ item(s); the article had 2"},
      {"none survives: the old FAQ", empty_after_clean, old,
       "framing audit: the model wrote 0 FAQ item(s); the article had 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    article_.faq = old;
    Reply reply;
    reply.faq = c.faq;
    // Log lines pile up across the cases, so the check is for one more than before.
    const std::size_t lines = logged(kTarget, spdlog::level::info).size();
    expect_taken(reply);
    EXPECT_EQ(article_.faq, c.expected);
    const auto info = logged(kTarget, spdlog::level::info);
    ASSERT_EQ(info.size(), lines + 1);
    EXPECT_EQ(info.back(), c.line);
  }
}

TEST_F(FramingAuditTest, TheRewriteMayNotAddFindings) {
  // The count of findings decides, not their kind. A 30-word conclusion is refused by itself, but
  // it is taken when the article's 50-word intro was a finding that the 70-word rewrite cures: one
  // goes, one comes.
  const AuditCase cases[] = {
      {"a conclusion cut below 40 words",
       [](writing::Article&, Reply& r) {
         r.conclusion = sentences({{1300, 15}, {1400, 15}});
       },
       false},
      {"talk about the sources in the meta description",
       [](writing::Article&, Reply& r) {
         r.meta_description = "The transcript shows how freelancers send invoices.";
       },
       false},
      {"a summary in the first person",
       [](writing::Article&, Reply& r) { r.summary = "We send invoices with it every day."; },
       false},
      {"one finding traded for another",
       [](writing::Article& a, Reply& r) {
         a.intro = sentences({{100, 25}, {200, 25}});  // the short-intro finding
         r.conclusion = sentences({{1300, 15}, {1400, 15}});
       },
       true},
  };
  run_cases(cases);
}

TEST_F(FramingAuditTest, AOneSentenceIntroGetsNoCheck) {
  Reply reply;
  reply.intro = sentence(1100, 70);
  expect_taken(reply);
  const auto checks = server_.requests("grounding");
  // The single request is the conclusion's, known by its first sentence under number 1. The intro
  // is skipped for having one sentence, even at 70 words.
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_NE(checks[0].prompt().find("1. " + sentence(1300, 25)), std::string::npos);
  EXPECT_EQ(checks[0].prompt().find("The writer's brief"), std::string::npos);
}

TEST_F(FramingAuditTest, TheGroundPassDropsOnlyRepeatsAndKeepsEnough) {
  struct Case {
    std::string label;
    std::string intro;
    std::string check;  // the reply for the intro
    std::string kept;   // the intro afterwards
  };
  // Here 31 + 31 + 18 = 80 words, and dropping sentence 3 leaves 62, which is enough. The short
  // intro is also 80 words, 22 + 22 + 36, but the same drop would leave 44, so nothing is cut.
  const std::string long_kept = sentences({{1100, 31}, {1200, 31}});
  const std::string long_intro = long_kept + " " + sentence(1500, 18);
  const std::string short_intro = sentences({{1100, 22}, {1200, 22}, {1500, 36}});
  // Sentence numbers in the check reply count from 1. Only a sentence listed as repeated and not
  // as unsupported may go.
  const Case cases[] = {
      {"an 80-word intro loses its repeated last sentence: 62 words stay", long_intro,
       R"({"unsupported":[],"repeated":[3]})", long_kept},
      {"44 kept words are too few: the intro stays whole", short_intro,
       R"({"unsupported":[],"repeated":[3]})", short_intro},
      {"a sentence listed unsupported and repeated stays", long_intro,
       R"({"unsupported":[3],"repeated":[3]})", long_intro},
      {"a sentence listed only unsupported stays", long_intro,
       R"({"unsupported":[2],"repeated":[]})", long_intro},
  };
  const writing::Article original = article_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    article_ = original;
    Reply reply;
    reply.intro = c.intro;
    const std::size_t checked = server_.requests("grounding").size();
    // Scripts the intro's check alone. The conclusion's check comes second, which is why back()
    // finds its prompt.
    server_.script("grounding", {ScriptStep::reply(c.check)});
    expect_taken(reply);
    EXPECT_EQ(article_.intro, c.kept);
    // The conclusion is checked against the summary and the intro as it was
    // before its own check.
    const auto checks = server_.requests("grounding");
    ASSERT_EQ(checks.size(), checked + 2);
    EXPECT_NE(checks.back().prompt().find(reply.summary + " " + c.intro), std::string::npos);
  }
}

TEST_F(FramingAuditTest, AJapaneseIntroCountsItsWordsForTheRepeatFloor) {
  // By white space this text would be far too short to allow the drop. The article's language is
  // still "en" here, so the count cannot depend on that field being Japanese. Sentences must also
  // split without a space after the full stop, or the added one would not be number 3.
  const std::string kept =
      "請求書の作成画面では、顧客の名前と住所を選ぶだけで、品目と金額と税率が自動で入力されるので、"
      "毎月の作業にかかる時間が大きく減ります。"
      "支払いの期限を過ぎた請求書には、丁寧な催促のメールが自動で送られ、相手が支払いを済ませると"
      "一覧の表示もすぐに切り替わります。";
  Reply reply;
  reply.intro = kept + "請求書はすぐに作れます。";
  server_.script("grounding", {ScriptStep::reply(R"({"unsupported":[],"repeated":[3]})")});
  expect_taken(reply);
  EXPECT_EQ(article_.intro, kept);
}

TEST_F(FramingAuditTest, AProviderErrorInTheConclusionsCheckLeavesTheArticle) {
  Reply reply;
  reply.intro = sentences({{1100, 31}, {1200, 31}, {1500, 18}});
  const std::string before = writing::article_to_json(article_);
  // The intro's check succeeds and marks sentence 3 for dropping, then the conclusion's check
  // fails. The unchanged article shows that the new texts are held apart until both checks are
  // done; storing them earlier would leave a half-finished rewrite behind.
  server_.script("grounding", {ScriptStep::reply(R"({"unsupported":[],"repeated":[3]})"),
                               review_test::rejected_key()});
  auto result = run(reply);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(result.error().text(), review_test::kRejectedKey);
  EXPECT_EQ(writing::article_to_json(article_), before);
  // One request for each text: the permanent error is not retried.
  EXPECT_EQ(server_.requests("grounding").size(), 2u);
}

}  // namespace framing_audit_test
}  // namespace quillory::pipeline
