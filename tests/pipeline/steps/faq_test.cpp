// The FAQ step: the acceptance tests as a table over one article text, the
// sections' prompt values, and the step through the real router against
// the scripted model server.
#include "pipeline/steps/faq.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/common/step_notes.hpp"
#include "review_steps_fixture.hpp"

namespace quillory::pipeline {
namespace faq_test {

using nlohmann::json;
using peers::ScriptStep;
using review_test::list;
using review_test::paragraph;
using review_test::section;
using text::FirstPerson;
using writing::FaqItem;
using Items = std::vector<FaqItem>;

// The step's info and warning lines are looked up under this target. Several tests expect no line
// at all, and those would also pass with a wrong name, so the tests with exact texts are what ties
// it to the step.
constexpr std::string_view kTarget = "quillory_lib::pipeline::faq";

// The article text the acceptance table tests against.
constexpr std::string_view kArticleText =
    "Invoicely review. Setup takes five minutes. The account setup takes about five minutes "
    "and asks for your company details. We tested it for a month with real clients. Invoices "
    "reminders templates exports payments clients accounts all sit on one page.";

TEST(AcceptFaqItems, EachTestRefusesWhatItShould) {
  // An answer that passes every test by itself: seven words, all in the article. A row that uses
  // it and is refused therefore fails because of its question.
  const std::string good = "The account setup takes about five minutes.";
  struct Case {
    std::string label;
    FaqItem item;
    std::optional<FaqItem> kept;  // none: refused
    // Most rows run with first person forbidden; it stands last so that only the row that allows
    // it has to name it.
    FirstPerson person = FirstPerson::not_allowed;
  };
  // Most limits are shown from both sides. A question needs three words and an answer five. For
  // the containment, seven of the ten words "Invoices" to "accounts" are in the article and three
  // are not, which is 0.7 and passes; without "accounts" it is six of nine, about 0.67, and is
  // refused.
  const Case cases[] = {
      {"two words are too few", {"Setup duration?", good}, std::nullopt},
      {"three words pass the length test",
       {"Is setup quick?", good},
       FaqItem{"Is setup quick?", good}},
      {"white space collapsed in the question",
       {"  How long\n does   setup\ttake? ", good},
       FaqItem{"How long does setup take?", good}},
      {"a full-width question mark asks too",
       {"How long does setup take\uFF1F", good},
       FaqItem{"How long does setup take\uFF1F", good}},
      {"the question mark must end the question",
       {"How long does setup take?)", good},
       std::nullopt},
      {"four words are too few even when the article holds them",
       {"How long does setup take?", "Setup takes five minutes."},
       std::nullopt},
      {"an answer with claims the article lacks",
       {"What else does the team plan include?",
        "The team plan includes unlimited cloud storage and phone support."},
       std::nullopt},
      {"containment of exactly 0.7 passes",
       {"Which features sit on one page?",
        "Invoices reminders templates exports payments clients accounts dashboard currency "
        "receipts."},
       FaqItem{"Which features sit on one page?",
               "Invoices reminders templates exports payments clients accounts dashboard "
               "currency receipts."}},
      {"containment below 0.7 is refused",
       {"Which features sit on one page?",
        "Invoices reminders templates exports payments clients dashboard currency receipts."},
       std::nullopt},
      {"first person is refused when the job does not allow it",
       {"How long was the tool tested?", "We tested it for a month with real clients."},
       std::nullopt},
      {"first person passes when the job allows it",
       {"How long was the tool tested?", "We tested it for a month with real clients."},
       FaqItem{"How long was the tool tested?", "We tested it for a month with real clients."},
       FirstPerson::allowed},
      {"a question in the question's own words is also first person",
       {"How long did we need for setup?", good},
       std::nullopt},
      {"an untested remark",
       {"Is the account setup reviewed?", "The setup was not tested here."},
       std::nullopt},
      {"an answer opening with its own question keeps what follows",
       {"How long does setup take?", "How long does setup take? " + good},
       FaqItem{"How long does setup take?", good}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Items expected;
    // At most one item can come back, so the expected list is empty for a refused row. Comparing
    // whole items also shows the cleaned wording: collapsed spaces, or an answer without the
    // question it opened with.
    if (c.kept) expected.push_back(*c.kept);
    EXPECT_EQ(accept_faq_items({c.item}, {}, kArticleText, c.person, text::Language::english()),
              expected);
  }
}

TEST(AcceptFaqItems, QuestionsAndAnswersOfEveryScript) {
  struct Case {
    std::string label;
    std::string article;
    FaqItem item;
    bool kept;
    // Rows that name no language run as English. The Japanese, Arabic and Greek rows pass that
    // way, so their question marks must be recognised from the text and not from the language
    // passed in.
    std::string language = "en";
  };
  const std::string ja = "Invoicelyの初期設定は約五分で終わり、会社の情報を入力します。";
  const std::string ar = "يستغرق إعداد الحساب حوالي خمس دقائق ويطلب بيانات شركتك.";
  const std::string el = "Η ρύθμιση του λογαριασμού διαρκεί περίπου πέντε λεπτά.";
  const std::string it = "I piani a pagamento partono da dieci euro al mese.";
  const std::string zh = "这款应用可以免费使用，团队版每月收费十美元。";
  const std::string ko = "계정 설정은 약 오 분 정도 걸리고 회사 정보를 입력합니다.";
  const std::string da = "I får tre tavler gratis i den gratis plan.";
  // Greek ends a question with a mark that looks like a semicolon, so the letter before it
  // decides: after a Greek letter it asks, after a Latin one it does not. In the Japanese row with
  // the short answer the question is the same as in the row above, so it is the answer that is
  // refused.
  const Case cases[] = {
      {"Japanese",
       ja,
       {"初期設定にはどのくらい時間がかかりますか？", "初期設定は約五分で終わります。"},
       true},
      {"Japanese under five words",
       ja,
       {"初期設定にはどのくらい時間がかかりますか？", "約五分です。"},
       false},
      {"Arabic",
       ar,
       {"كم من الوقت يستغرق إعداد الحساب؟", "يستغرق إعداد الحساب حوالي خمس دقائق."},
       true},
      {"Greek", el, {"Πόσο διαρκεί η ρύθμιση του λογαριασμού;", el}, true},
      {"a semicolon after a Latin letter asks nothing",
       el,
       {"Which setup lasts five minutes;", el},
       false},
      // An English pronoun is no word of these: the Italian article, the Danish "you".
      {"Italian", it, {"Quanto costano i piani a pagamento?", it}, true, "it"},
      // Questions of four or five words in scripts without spaces, two in Korean.
      {"Chinese", zh, {"这款应用免费吗？", zh}, true, "zh"},
      {"Japanese price",
       ja,
       {"料金はいくらですか？", "初期設定は約五分で終わります。"},
       true,
       "ja"},
      {"Korean", ko, {"설정은 얼마나 걸리나요?", ko}, true, "ko"},
      {"Korean, one word", ko, {"무료인가요?", ko}, false, "ko"},
      {"Danish", da, {"Hvor mange tavler får man gratis?", da}, true, "da"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A kept item must come back exactly as it went in, so this also shows that the cleaning
    // leaves text in these scripts alone.
    EXPECT_EQ(accept_faq_items({c.item}, {}, c.article, FirstPerson::not_allowed,
                               text::Language(c.language)),
              c.kept ? Items{c.item} : Items{});
  }
}

TEST(AcceptFaqItems, NoQuestionRepeatsAnExistingOrAnEarlierOne) {
  const std::string answer = "The account setup takes about five minutes.";
  // The existing entries are only compared against: they are not part of the result, which holds
  // nothing but accepted new items.
  const Items existing = {{"Is there a free trial?", "There is a trial."}};
  // The second question is the first without "the", and the third is the existing one with
  // "period" added. Both are close enough to count as repeats. The fourth shares "setup" with the
  // first but asks something else and stays. Of two alike the earlier one wins.
  const Items reply = {{"How long does the account setup take?", answer},
                       {"How long does account setup take?", answer},
                       {"Is there a free trial period?", answer},
                       {"What company details does setup ask for?", answer}};
  EXPECT_EQ(accept_faq_items(reply, existing, kArticleText, FirstPerson::not_allowed,
                             text::Language::english()),
            (Items{reply[0], reply[3]}));
  // Chinese words are short: an exact repeat is still one.
  const std::string zh = "这款应用可以免费使用，团队版每月收费十美元。";
  // The third question has the same answer as the first two and is still kept: repeats are judged
  // by the question, not by the answer.
  const Items chinese = {
      {"这款应用免费吗？", zh}, {"这款应用免费吗？", zh}, {"团队版每月多少钱？", zh}};
  EXPECT_EQ(accept_faq_items(chinese, {}, zh, FirstPerson::not_allowed, text::Language("zh")),
            (Items{chinese[0], chinese[2]}));
}

TEST(SectionsForPrompt, TextHoldsHeadingCaptionsAndListItems) {
  // Each kind of block leaves something different in the text: a paragraph its words, a figure its
  // caption but neither id nor alternative text, and a list one line per item.
  const writing::ArticleSection s = section(
      "s1", "Exports",
      {paragraph("Exports come as files."), writing::Figure{"f1", "The export dialog", "alt text"},
       list({"PDF files", "CSV spreadsheets"})});
  // The heading appears twice, as a value of its own and as the first line of the text. The call
  // passes a view of one section, so s has to outlive it.
  EXPECT_EQ(sections_for_prompt({&s, 1}),
            json::parse(R"([{"heading":"Exports","text":"Exports\nExports come as files.\nThe )"
                        R"(export dialog\nPDF files\nCSV spreadsheets"}])"));
}

// Seven good questions, each answered word for word by the article below.
const Items& seven_good() {
  // A static list, so that every call returns the same object. The tests take begin() and end()
  // from separate calls, which would be undefined with a fresh list each time. There are seven
  // because the step asks for two more than the five it wants.
  static const Items items = {
      {"How long does the account setup take?", "The account setup takes about five minutes."},
      {"Can invoices carry a company logo?",
       "Each invoice template can carry your logo and a payment link."},
      {"Which monthly price applies to single users?", "The basic plan costs 9 dollars per month."},
      {"Is there an option for teams?", "The team plan costs 29 dollars per month."},
      {"Who should choose Invoicely?",
       "Invoicely suits freelancers who send many invoices each month."},
      {"Are payment reminders sent automatically?",
       "Overdue invoices get automatic payment reminders after seven days."},
      {"Which formats can exports use?", "Exports come as PDF files or CSV spreadsheets."},
  };
  return items;
}

// Builds the object the step expects from the model. Going through the JSON library takes care of
// the quoting, so the Japanese and Arabic items can use it too.
std::string faq_reply(const Items& items) {
  json faq = json::array();
  for (const FaqItem& item : items)
    faq.push_back({{"question", item.question}, {"answer", item.answer}});
  return json{{"faq", faq}}.dump();
}

class FaqStepTest : public review_test::ReviewStepTest {
 protected:
  FaqStepTest() {
    article_.title = "Invoicely for freelancers";
    article_.language = "en";
    article_.summary = "Invoicely creates invoices quickly.";
    article_.intro = "Freelancers lose hours on invoices.";
    // The answer to "Who should choose Invoicely?" stands in this field and in no section, so the
    // conclusion has to be part of the text that answers are tested against.
    article_.conclusion = "Invoicely suits freelancers who send many invoices each month.";
    // The other six answers are in the sections, two of them as list items. Changing a sentence
    // here can get an item of seven_good() refused and so shift which five are kept.
    article_.sections = {
        section("s1", "Setting up",
                {paragraph("The account setup takes about five minutes and asks for your "
                           "company details.")}),
        section("s2", "Invoices",
                {paragraph("Each invoice template can carry your logo and a payment link."),
                 list({"Overdue invoices get automatic payment reminders after seven days",
                       "Exports come as PDF files or CSV spreadsheets"})}),
        section("s3", "Pricing",
                {paragraph("The basic plan costs 9 dollars per month. The team plan costs 29 "
                           "dollars per month.")}),
    };
  }

  // Passes no StepNotes; the test that reads the job's warnings calls write_faq itself.
  std::expected<void, jobs::StageError> run() {
    return write_faq(completer_, options_, article_, text::Translating::no);
  }

  // The step adds to this article in place, so a test that runs it more than once has to reset
  // what the last run left.
  writing::Article article_;
};

TEST_F(FaqStepTest, SkipsWithoutRequestOrLogLine) {
  struct Case {
    std::string label;
    records::ContentType type;
    bool skip_review;
    std::size_t existing;
  };
  // Three entries are already enough for the step to add nothing, although it fills up to five
  // once it does run. The other rows have none or would otherwise be worth a call, so it is the
  // type or the option that stops them.
  const Case cases[] = {
      {"three entries", records::ContentType::seo, false, 3},
      {"podcast", records::ContentType::podcast, false, 0},
      {"interview", records::ContentType::interview, false, 0},
      {"skip_review", records::ContentType::review, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    options_.content_type = c.type;
    options_.skip_review = c.skip_review;
    // The cast is there because iterators are moved by a signed distance while the count is
    // unsigned.
    article_.faq =
        Items(seven_good().begin(), seven_good().begin() + static_cast<std::ptrdiff_t>(c.existing));
    const Items before = article_.faq;
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(article_.faq, before);
  }
  // Checked once after the loop: nothing was asked and nothing logged in any of the four rows.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(logged(kTarget, spdlog::level::info).empty());
}

TEST_F(FaqStepTest, TopsUpToFiveWithTwoAskedBeyondWhatIsWanted) {
  server_.script("faq", {ScriptStep::reply(faq_reply(seven_good()))});
  ASSERT_TRUE(run().has_value());
  // All seven answers are acceptable, so the cut at five comes from the number wanted, and the
  // first ones in the reply are taken.
  EXPECT_EQ(article_.faq, Items(seven_good().begin(), seven_good().begin() + 5));

  const auto sent = server_.requests("faq");
  ASSERT_EQ(sent.size(), 1u);
  review_test::expect_call_settings(sent[0], 1500, 0.3, true);
  // Five are wanted and none exist, so 5 + 2 = 7 are asked for; the two spare ones make up for
  // items that may be refused.
  EXPECT_TRUE(sent[0].prompt().starts_with("Write 7 questions")) << sent[0].prompt();
  // With an empty FAQ the prompt leaves out that part altogether instead of showing a heading with
  // nothing below it.
  EXPECT_EQ(sent[0].prompt().find("Questions already in the FAQ"), std::string::npos);
  // The section's text opens with its heading, below the template's own.
  EXPECT_NE(sent[0].prompt().find("## Invoices\r\nInvoices\nEach invoice template"),
            std::string::npos)
      << sent[0].prompt();
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"FAQ: 5 question(s) added; the article now has 5"}));
}

TEST_F(FaqStepTest, AddsQuestionsInJapaneseAndArabic) {
  struct Case {
    std::string language;
    std::vector<std::string> paragraphs;  // one section each
    Items reply;                          // every item good
  };
  // Each language has three items, fewer than the five wanted. The step takes what is good and
  // does not ask again for the rest, as only one reply is scripted per run.
  const Case cases[] = {
      {"ja",
       {"アカウントの初期設定は約五分で終わり、会社の情報を入力します。",
        "請求書のテンプレートには会社のロゴと支払いリンクを入れられます。",
        "基本プランは月額九ドルで、チームプランは月額二十九ドルです。"},
       {{"アカウントの初期設定にはどのくらい時間がかかりますか？",
         "アカウントの初期設定は約五分で終わります。"},
        {"請求書のテンプレートには何を入れられますか？",
         "請求書のテンプレートには会社のロゴと支払いリンクを入れられます。"},
        {"基本プランの月額料金はいくらですか？", "基本プランは月額九ドルです。"}}},
      {"ar",
       {"يستغرق إعداد الحساب حوالي خمس دقائق ويطلب بيانات شركتك.",
        "يمكن أن يحمل كل قالب فاتورة شعار شركتك ورابط الدفع.",
        "تكلف الخطة الأساسية تسعة دولارات شهريا وتكلف خطة الفريق تسعة وعشرين دولارا شهريا."},
       {{"كم من الوقت يستغرق إعداد الحساب؟", "يستغرق إعداد الحساب حوالي خمس دقائق."},
        {"ماذا يمكن أن يحمل قالب الفاتورة؟", "يمكن أن يحمل كل قالب فاتورة شعار شركتك ورابط الدفع."},
        {"كم تكلف الخطة الأساسية شهريا؟", "تكلف الخطة الأساسية تسعة دولارات شهريا."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    article_.language = c.language;
    article_.title = c.paragraphs[0];
    // Empties the fixture's English text, so that the answers can rest only on the paragraphs of
    // this row.
    article_.summary = article_.intro = article_.conclusion = "";
    // Without this the Arabic run would begin with the three Japanese entries, and an FAQ of three
    // is skipped without a request.
    article_.faq.clear();
    article_.sections.clear();
    // The id is taken from the number of sections so far plus one, giving s1, s2 and s3. The
    // heading is empty, so the paragraph alone supports the answer.
    for (const std::string& p : c.paragraphs)
      article_.sections.push_back(
          section("s" + std::to_string(article_.sections.size() + 1), "", {paragraph(p)}));
    server_.script("faq", {ScriptStep::reply(faq_reply(c.reply))});
    ASSERT_TRUE(run().has_value());
    EXPECT_EQ(article_.faq, c.reply);
  }
  // One line for each language, and both end at 3, which also shows that the second run did not
  // start from the entries of the first.
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"FAQ: 3 question(s) added; the article now has 3",
                                      "FAQ: 3 question(s) added; the article now has 3"}));
}

TEST_F(FaqStepTest, AnExistingEntryIsKeptListedAndCounted) {
  const FaqItem trial = {"Is there a free trial?", "There is a trial of fourteen days."};
  article_.faq = {trial};
  server_.script("faq", {ScriptStep::reply(faq_reply(seven_good()))});
  ASSERT_TRUE(run().has_value());
  // The entry that was there keeps its place at the front and counts towards the five, so just
  // four of the seven are taken. The fourth, about teams, also opens with "Is there" but is not a
  // repeat of the trial question.
  Items expected = {trial};
  expected.insert(expected.end(), seven_good().begin(), seven_good().begin() + 4);
  EXPECT_EQ(article_.faq, expected);

  const auto sent = server_.requests("faq");
  ASSERT_EQ(sent.size(), 1u);
  // One entry exists, so four are wanted and 4 + 2 = 6 are asked for.
  EXPECT_TRUE(sent[0].prompt().starts_with("Write 6 questions")) << sent[0].prompt();
  // The existing question is shown to the model so that it can avoid it; a repeat that comes
  // anyway is refused by accept_faq_items.
  EXPECT_NE(sent[0].prompt().find("- Is there a free trial?"), std::string::npos);
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"FAQ: 4 question(s) added; the article now has 5"}));
}

TEST_F(FaqStepTest, ARefusedReplyAddsNothingButSaysSo) {
  // The question has the three words it needs, but the answer has two where five are required. The
  // reply itself is well formed, so this is a normal run that adds nothing, not a failure, and it
  // logs the usual line with 0.
  server_.script("faq", {ScriptStep::reply(faq_reply({{"What is it?", "A tool."}}))});
  ASSERT_TRUE(run().has_value());
  EXPECT_TRUE(article_.faq.empty());
  EXPECT_EQ(logged(kTarget, spdlog::level::info),
            (std::vector<std::string>{"FAQ: 0 question(s) added; the article now has 0"}));
}

TEST_F(FaqStepTest, AnUnusableReplyLeavesTheFaqAndTheJobGoesOn) {
  // One entry is below the three at which the step skips, so the call is still made, and there is
  // something that a failed run could lose.
  article_.faq = {{"Is there a free trial?", "There is a trial of fourteen days."}};
  const Items before = article_.faq;
  // The reply is valid JSON but has a string where the array belongs. It is repeated because the
  // step asks a second time, and the count of 2 below shows that it then gives up.
  server_.script("faq", {ScriptStep::reply(R"({"faq":"none"})").repeated()});
  StepNotes notes;
  ASSERT_TRUE(write_faq(completer_, options_, article_, text::Translating::no, {}, &notes));
  EXPECT_EQ(article_.faq, before);
  // The job's warnings say what fell back, and why.
  EXPECT_EQ(notes.all(), std::vector<std::string>{
                             "Adding questions to the FAQ could not be done: the AI model's "
                             "answers did not hold what was asked; the FAQ holds only what was "
                             "written before it."});
  EXPECT_EQ(server_.requests("faq").size(), 2u);
  const auto warnings = logged(kTarget, spdlog::level::warn);
  // Two bad answers make one warning. The check stops the test before warnings[0] is read from an
  // empty list.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with(
      "the questions could not be made (the answer did not match the required structure: "))
      << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("); the FAQ stays as it is")) << warnings[0];
  // The line about added questions belongs to a run with a usable reply; a failed one leaves only
  // the warning.
  EXPECT_TRUE(logged(kTarget, spdlog::level::info).empty());
}

// A rejected key is passed on as a permanent error instead of falling back like an unusable reply.
// That is why no warning about the FAQ is expected: the caller gets the error itself, and the
// article is left as it was.
TEST_F(FaqStepTest, ARejectedKeyEndsTheStepWithTheFaqUnchanged) {
  server_.script("faq", {review_test::rejected_key()});
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(result.error().text(), review_test::kRejectedKey);
  EXPECT_TRUE(article_.faq.empty());
  EXPECT_TRUE(logged(kTarget, spdlog::level::warn).empty());
}

}  // namespace faq_test
}  // namespace quillory::pipeline
