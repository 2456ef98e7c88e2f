// The thorough article's last steps on small article fixtures: the
// framing taken, checked or replaced by the outline's, the options that
// leave steps out, list numbers, the quality gate and "article.json"; with
// a completer that answers by name.
#include "pipeline/write/finishing.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/frames/frames_note.hpp"
#include "pipeline/write/stage_progress.hpp"
#include "pipeline/write/write_fixture.hpp"
#include "support/temp_dir.hpp"
#include "text/article_checks.hpp"
#include "text/blocks.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {
namespace finishing_test {

using jobs::StageError;
using nlohmann::json;
using write_test::plain_words;

// Section i of a fixture body runs from i * 60000 to (i + 1) * 60000 ms, without gaps.
constexpr int64_t kSectionMs = 60'000;
const std::string kMetaTitle = "A plain guide to editing projects in the desktop app";  // 53
// 150 characters. With this and the title above, a reply can come through with no search issues,
// as the German interview shows.
const std::string kMetaDescription(150, 'm');

// Builds a complete framing reply in which a test changes only the parts it is about. The keywords
// include one with spaces around it and an empty one, so each reply that is taken also needs its
// keywords tidied.
json framing(std::string title, std::string summary, std::string intro, std::string conclusion,
             json faq = json::array(), std::string slug = "my-slug") {
  return {{"title", std::move(title)}, {"summary", std::move(summary)},
          {"intro", std::move(intro)}, {"conclusion", std::move(conclusion)},
          {"metaTitle", kMetaTitle},   {"metaDescription", kMetaDescription},
          {"slug", std::move(slug)},   {"keywords", {" editing ", "", "export"}},
          {"faq", std::move(faq)}};
}

json faq_item(std::string question, std::string answer) {
  return {{"question", std::move(question)}, {"answer", std::move(answer)}};
}

// Runs the last steps on a body made by body() and reads the outcome from the article file. A test
// queues framing and grounding replies by name, calls finish(), and then uses article(), which
// parses what was stored. A later finish() in the same test writes over that file, while the
// completer keeps all its requests until it is replaced.
class FinishingTest : public write_test::WriteStageTest {
 protected:
  FinishingTest() {
    // Turns off the review for all tests here. The framing's fact check is separate and still
    // runs, so tests that depend on it queue a grounding reply.
    job_.options.skip_review = true;
    inputs_.outline.title = "Editing in the app";
    inputs_.outline.summary = "What the outline says.";
    inputs_.outline.focus_keyword = "editing";
    run_.system_prompt = "stage system";
    run_.parts_folder = parts();
    body(3, 100);
  }

  // Rebuilds the outline and the written sections together, with equal ids, headings and times, so
  // that entry i of one belongs to entry i of the other.
  void body(std::size_t n, int words) {
    sections_.clear();
    inputs_.outline.sections.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const auto start = static_cast<int64_t>(i) * kSectionMs;
      const std::string id = fmt::format("s{}", i + 1);
      const std::string heading = fmt::format("Part {} of the tour", i + 1);
      inputs_.outline.sections.push_back({id, heading, {"A point"}, start, start + kSectionMs, {}});
      sections_.push_back({.id = id,
                           .heading = heading,
                           .start_ms = start,
                           .end_ms = start + kSectionMs,
                           .blocks = {text::Paragraph{plain_words(words, static_cast<int>(i))}},
                           .warnings = {}});
    }
  }

  // Returns only success or the error. The article itself goes to the job folder, where article()
  // finds it.
  std::expected<void, StageError> finish() {
    jobs::StageContext& stage = context();
    StageProgress progress(stage);
    return finish_article({completer_, stage, progress, inputs_, run_}, sections_,
                          {.outline_source = "topics"});
  }
  writing::Article article() const {
    auto read = writing::parse_article(
        quillory::testing::read_file(job_dir() / std::string(writing::kArticleFile)));
    // A file that cannot be parsed is recorded as a failure, and the empty article returned next
    // lets the caller go on without reading a missing value.
    EXPECT_TRUE(read.has_value());
    return read.value_or(writing::Article{});
  }
  void script_framing(const json& reply) { completer_.script("framing", reply.dump()); }
  void script_grounding_none() {
    completer_.script("grounding", R"({"unsupported":[],"repeated":[]})");
  }

  WriteInputs inputs_;
  RunValues run_;
  std::vector<writing::ArticleSection> sections_;
};

// A number the material never gives costs its sentence, not the framing:
// the rest stays, and the record and a warning say what went.
TEST_F(FinishingTest, AnUnbackedNumberTakesOnlyItsSentence) {
  // No segment or section of this fixture gives 42, so only the second sentence of the intro is
  // unbacked.
  const json reply = framing("A title", "A summary here.",
                             "The tour has parts. It costs 42 dollars.", "The end is near.");
  // Queued twice, enough for a first attempt and a repeat with the same fault.
  script_framing(reply);
  script_framing(reply);
  script_grounding_none();
  ASSERT_TRUE(finish().has_value());
  const writing::Article a = article();
  EXPECT_EQ(a.title, "A title");
  EXPECT_EQ(a.intro, "The tour has parts.");
  EXPECT_EQ(a.conclusion, "The end is near.");
  EXPECT_EQ(a.seo.meta_title, kMetaTitle);
  // Warnings about the framing are put on the first section.
  EXPECT_EQ(a.sections.at(0).warnings,
            std::vector<std::string>{"Framing: 1 sentence(s) were removed because the video never "
                                     "gives these numbers: 42."});
  ASSERT_TRUE(a.generation);
  // The record keeps the rule, the part, the exact sentence and the reason, so what was removed
  // can still be looked up.
  EXPECT_EQ(a.generation->removals.at(0),
            (writing::Removal{"drop_unknown_number_sentences", "intro", "It costs 42 dollars.",
                              "the video never gives these numbers: 42"}));
}

// An empty framing part still takes the outline's framing, and the article
// says what it lacks.
TEST_F(FinishingTest, AnEmptyPartGivesTheOutlinesFramingAndWarnings) {
  // The conclusion is two spaces, which counts as empty.
  const json reply = framing("A title", "A summary here.", "An intro.", "  ");
  for (int i = 0; i < 4; ++i) script_framing(reply);  // two calls of two attempts
  ASSERT_TRUE(finish().has_value());
  EXPECT_EQ(completer_.of("framing").size(), 4u);
  const writing::Article a = article();
  // The reply's title and summary were usable, but the framing is taken whole or not at all, so
  // the outline's stand in for both.
  EXPECT_EQ(a.title, "Editing in the app");
  EXPECT_EQ(a.summary, "What the outline says.");
  EXPECT_EQ(a.intro, "");
  // The slug is made from the outline's title: "Editing in the app" gives "editing-in-the-app".
  // The keywords of the reply go with the rest of it.
  EXPECT_EQ(a.seo, (writing::Seo{"", "", "editing-in-the-app", {}}));
  EXPECT_EQ(a.sections.at(0).warnings,
            (std::vector<std::string>{
                "The article has no introduction; write one before publishing.",
                "The article has no conclusion; write one before publishing.",
                "The article has no search title; write one before publishing.",
                "The article has no search description; write one before publishing."}));
  EXPECT_EQ(warnings(kWriteLogTarget).size(), 2u);  // one per framing call
  EXPECT_TRUE(completer_.of("grounding").empty());  // the fallback is not checked
}

// A framing that stays prose is asked for once more; then the job says
// what it lacks and why, in its warnings and in the search issues.
TEST_F(FinishingTest, AFramingAnsweredInProseIsAskedAgainThenNamed) {
  // Without a focus keyword the search issues come down to the two empty fields expected below.
  inputs_.outline.focus_keyword = "";
  // Two calls with two attempts each use up all four replies.
  for (int i = 0; i < 4; ++i) completer_.script("framing", "Here is a lovely introduction.");
  ASSERT_TRUE(finish().has_value());
  EXPECT_EQ(completer_.of("framing").size(), 4u);
  const writing::Article a = article();
  // The reason comes first, followed by one line for each part that is still to be written.
  EXPECT_EQ(a.generation->warnings,
            (std::vector<std::string>{
                "The introduction, conclusion, search title, search description and FAQ could "
                "not be written: the AI model's answers were not JSON. The outline's title and "
                "summary stand in; write the rest in the editor before publishing.",
                "The article has no introduction; write one before publishing.",
                "The article has no conclusion; write one before publishing.",
                "The article has no search title; write one before publishing.",
                "The article has no search description; write one before publishing."}));
  EXPECT_EQ(a.generation->seo_issues,
            (std::vector<std::string>{"the metaTitle is empty", "the metaDescription is empty"}));

  // The second call's answer is taken.
  completer_ = {};
  // These two replies use up the first call, so the third is the first attempt of the second call.
  completer_.script("framing", "Prose.");
  completer_.script("framing", "Prose again.");
  script_framing(framing("A title", "A summary here.", "An intro.", "The end is near."));
  script_grounding_none();
  ASSERT_TRUE(finish().has_value());
  EXPECT_EQ(article().intro, "An intro.");
  // A failed first call leaves no warning once the second one succeeds.
  EXPECT_TRUE(article().generation->warnings.empty());
}

// A job whose frames no vision model described says so when it is done.
TEST_F(FinishingTest, FramesThatWereNotDescribedAreNamed) {
  const std::string why = frames_not_described_sentence(
      "No local vision model is installed. Download one under AI Models, or switch to Cloud mode.");
  // The note has to be in the job folder before finish() runs, since nothing else passes it on.
  ASSERT_TRUE(keep_frames_note(job_dir(), why));
  script_framing(framing("A title", "A summary here.", "An intro.", "The end is near."));
  script_grounding_none();
  ASSERT_TRUE(finish().has_value());
  // The note appears word for word and alone, so a good framing adds no warning of its own.
  EXPECT_EQ(article().generation->warnings, std::vector<std::string>{why});
}

// Sends one framing through the fact check with different entries flagged, to show when a flagged
// sentence is cut, when the old text stays and when a FAQ item goes. The padded title and blank
// slug are tidied on the way: the slug comes from the trimmed title.
TEST_F(FinishingTest, TheReplysFramingAndItsFactCheck) {
  // Summary: 11 + 1 + 10 characters; intro: a short sentence and a long one.
  const json reply = framing(
      "  Editing made plain  ", "Ab cd efgh. Ij kl mno.", "Short one. " + plain_words(9, 4) + ".",
      "The end of it.",
      json::array(
          {faq_item("How do exports start here?", plain_words(8, 1) + " " + plain_words(8, 2)),
           faq_item("Where does the file go afterwards?", plain_words(12, 3))}),
      "  ");
  struct Case {
    std::string flagged;
    std::string summary;
    std::size_t faq;
  };
  // Entries: 1-2 summary, 3-4 intro, 5 conclusion, 6 question, 7-8 answer, 9 question, 10 answer.
  const std::vector<Case> cases = {
      {"[2]", "Ab cd efgh.", 2},             // exactly half stays: the shorter text
      {"[1]", "Ab cd efgh. Ij kl mno.", 2},  // under half: the old text
      {"[8]", "Ab cd efgh. Ij kl mno.", 1},  // an answer sentence takes its item
      {"[9]", "Ab cd efgh. Ij kl mno.", 1},  // so does a question
      {"[1,2,3,4,5,6,7,8,9,10]", "Ab cd efgh. Ij kl mno.", 2},  // all flagged: not trusted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flagged);
    script_framing(reply);
    // The doubled braces are how fmt writes a literal brace; only the single pair takes the
    // flagged list.
    completer_.script("grounding", fmt::format(R"({{"unsupported":{},"repeated":[]}})", c.flagged));
    ASSERT_TRUE(finish().has_value());
    const writing::Article a = article();
    EXPECT_EQ(a.title, "Editing made plain");
    EXPECT_EQ(a.seo.slug, "editing-made-plain");
    // " editing " is trimmed and the empty keyword is dropped.
    EXPECT_EQ(a.seo.keywords, (std::vector<std::string>{"editing", "export"}));
    EXPECT_EQ(a.summary, c.summary);
    EXPECT_EQ(a.faq.size(), c.faq);
  }
  const auto checks = completer_.of("grounding");
  ASSERT_FALSE(checks.empty());
  // The check is given the article's body under its headings, so the framing can be compared with
  // what the sections say.
  EXPECT_NE(write_test::prompt_of(*checks[0]).find("## Part 1 of the tour\n"), std::string::npos);
}

TEST_F(FinishingTest, OptionsThatLeaveStepsOut) {
  const json reply =
      framing("Editing made plain", "A plain summary of it.", "An intro.", "The end.",
              json::array({faq_item("How do exports start here?", plain_words(12))}));
  // skip_review: no audit and no FAQ request; the framing's FAQ as cleaned.
  script_framing(reply);
  ASSERT_TRUE(finish().has_value());
  EXPECT_EQ(completer_.of("framing").size(), 1u);
  EXPECT_TRUE(completer_.of("faq").empty());
  EXPECT_EQ(article().faq.size(), 1u);
  EXPECT_EQ(article().language, "en");
  EXPECT_EQ(article().prompt_version, "2025-09-z");
  // The fixture's focus keyword and plain body leave something to report here. The same reply
  // gives no issues after the options change below.
  EXPECT_FALSE(article().generation->seo_issues.empty());

  job_.options.content_type = records::ContentType::interview;
  job_.options.output_language = "German";
  // The article's language code comes from this value, while the option above holds the language's
  // name.
  run_.language = text::Language("de");  // as the run's values decide it
  script_framing(reply);
  ASSERT_TRUE(finish().has_value());
  EXPECT_TRUE(article().generation->seo_issues.empty());
  EXPECT_EQ(article().language, "de");
}

// When every sentence of a framing part names the presenter, the filter leaves nothing, and the
// part is filled with sentences from the body that do not name them.
TEST_F(FinishingTest, FramingThePresenterFilterEmptiesComesFromTheBody) {
  run_.spoken_names = {{"Anna", "Berg"}};
  // Goes before the existing paragraph, so these sentences are the first ones the body offers. The
  // opening one names the presenter and must be passed over.
  sections_[0].blocks.insert(
      sections_[0].blocks.begin(),
      text::Paragraph{"Anna Berg opens the editor. The editor saves every draft on its own. "
                      "Exports finish in the background. Templates cover most layouts."});
  // The intro's second sentence has only the first name, and it has to go as well for the intro to
  // end up empty.
  script_framing(framing("Editing made plain", "Anna Berg reviews the editor.",
                         "Anna Berg shows how she works. Anna likes it.",
                         "The editor suits small teams."));
  ASSERT_TRUE(finish().has_value());
  const writing::Article a = article();
  EXPECT_EQ(a.summary,
            "The editor saves every draft on its own. Exports finish in the background.");
  // The intro goes on where the summary stopped: the summary takes the second and third sentences
  // of the body, the intro the fourth and the first one of the next paragraph.
  EXPECT_EQ(a.intro, "Templates cover most layouts. " + plain_words(10));
  EXPECT_EQ(a.conclusion, "The editor suits small teams.");
}

TEST_F(FinishingTest, ListArticlesCountTheirBodySections) {
  // Only the content type makes the number in the title count as a list length. The reply says 7,
  // the body has 9 sections, and the title is corrected to 9.
  job_.options.content_type = records::ContentType::listicle;
  body(9, 60);
  script_framing(
      framing("7 Ways to edit faster", "A plain summary of it.", "An intro.", "The end."));
  ASSERT_TRUE(finish().has_value());
  EXPECT_EQ(article().title, "9 Ways to edit faster");
}

TEST_F(FinishingTest, TheGateAndTheLastReport) {
  body(1, 30);
  script_framing(framing("Editing made plain", "A plain summary of it.", "An intro.", "The end."));
  // The body has 30 words in one section. With 599 words spoken that still passes, and at 600 the
  // same article is refused, so the two runs stand on either side of the limit.
  inputs_.segments = {{0, 1000, plain_words(599), {}}};
  ASSERT_TRUE(finish().has_value());
  const writing::Article passed = article();
  // Taken before the second run, so the last report is that of the article that passed.
  const auto reports = events_->stage_progress();
  ASSERT_FALSE(reports.empty());
  EXPECT_NEAR(reports.back().first, 1.0, 1e-9);
  EXPECT_EQ(reports.back().second, fmt::format("{} words", writing::count_article_words(passed)));

  // Removes the first run's article, so that the final check shows the refused run wrote none.
  std::filesystem::remove(job_dir() / std::string(writing::kArticleFile));
  inputs_.segments = {{0, 1000, plain_words(600), {}}};
  script_framing(framing("Editing made plain", "A plain summary of it.", "An intro.", "The end."));
  auto refused = finish();
  ASSERT_FALSE(refused.has_value());
  // Permanent, because the same input would be refused again; the advice is in the text for the
  // user.
  EXPECT_EQ(refused.error().kind(), StageError::Kind::permanent);
  EXPECT_TRUE(refused.error().text().starts_with("The article did not come out well enough"));
  // The job writes in the cloud: the advice names a provider, not a free model.
  EXPECT_TRUE(refused.error().text().ends_with(
      "Try again, or try a larger model or another provider under AI Models."))
      << refused.error().text();
  EXPECT_FALSE(std::filesystem::exists(job_dir() / std::string(writing::kArticleFile)));
}

TEST_F(FinishingTest, AShortClipWithNothingWrittenIsRefused) {
  // A ten-second clip whose sections all came out empty.
  body(2, 30);
  // A heading alone leaves each section with a block but no paragraph or list, so nothing has been
  // written about the video.
  for (writing::ArticleSection& s : sections_) s.blocks = {text::Heading{3, "Aside"}};
  // 25 words are far below the 600 at which the gate above refuses a thin article, so this refusal
  // has to come from the body having no content.
  inputs_.segments = {{0, 10'000, plain_words(25), {}}};
  script_framing(framing("Editing made plain", "A plain summary of it.", "An intro.", "The end."));
  // Compares the whole result, so the message must be exactly the one for too few facts and not
  // the advice about models.
  EXPECT_EQ(finish(), std::unexpected(StageError::permanent(std::string(text::kTooFewFacts))));
  EXPECT_FALSE(std::filesystem::exists(job_dir() / std::string(writing::kArticleFile)));
}

}  // namespace finishing_test
}  // namespace quillory::pipeline
