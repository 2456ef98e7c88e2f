/*
 * Runs the article commands on a test AppState and checks both what they return and what they
 * leave behind. Reading, listing and saving work on the article rows and their revisions in the
 * job queue's database, while warnings and SEO come from article.json in the job's folder. A test
 * adds a job first, then stores an article for it or writes its file. Commands are called directly
 * where the typed value or error matters, and through the dispatcher where the argument and reply
 * JSON matter. The test clock is moved by hand, so times and their order are fixed.
 */
#include "commands/articles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "db/db_fixture.hpp"
#include "db/jobs.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "jobs/queue.hpp"
#include "support/test_app_state.hpp"

namespace quillory::commands {
namespace articles_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::testing::query_int;
using testing::write_file;

class ArticleCommandsTest : public ::testing::Test {
 protected:
  std::string add_job() { return state().queue->enqueue_job({"https://host/v", {}})->id; }
  // The job's freshly generated article.
  db::ArticleRecord add_article(const std::string& job_id, std::string title = "Title") {
    EXPECT_TRUE(
        db::store_generated_article(pool(), job_id, title, "en", R"({"type":"doc"})", 0, "p1"));
    return db::fetch_article_for_job(pool(), job_id).value().value();
  }
  // The revisions' reasons, oldest first, since the order is by row id.
  std::vector<std::string> reasons(const std::string& article_id) {
    auto c = pool().acquire();
    return db::fetch_all(
               **c, "SELECT reason FROM article_revisions WHERE article_id = ?1 ORDER BY id",
               [](db::Row& r) { return std::expected<std::string, AppError>(r.text("reason")); },
               article_id)
        .value();
  }
  // Takes the way through the command table, so the argument names and the JSON of the reply are
  // tested along with the command.
  ipc::Outcome call(std::string_view name, std::string args) {
    return ipc::invoke_blocking(dispatcher_, name, std::move(args), {.state = t_->state});
  }
  app::AppState& state() { return *t_->state; }
  // The queue's own pool, so the tests look at the same database that the commands change.
  const db::Pool& pool() { return state().queue->db(); }

  // The dispatcher is built with the pool, so it must come after it. Destruction runs the other
  // way, which keeps the state until both are gone.
  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
  ipc::CommandPool pool_{2};
  ipc::Dispatcher dispatcher_{ipc::command_table(), pool_};
};

TEST_F(ArticleCommandsTest, ReadingArticles) {
  EXPECT_EQ(get_article(state(), "nope").error(), AppError::not_found("article nope"));
  const std::string job = add_job();
  // A job without an article and a job that does not exist both give no value, whereas an unknown
  // article id above is an error.
  EXPECT_EQ(get_article_for_job(state(), job).value(), std::nullopt);
  EXPECT_EQ(get_article_for_job(state(), "no-such-job").value(), std::nullopt);
  EXPECT_EQ(call("list_articles", "{}"), ipc::Outcome::success("[]"));

  const auto first = add_article(job, "First");
  // Without this step both articles could carry the same time, and their order in the list would
  // not be settled.
  t_->clock->advance(1s);
  const std::string other_job = add_job();
  const auto second = add_article(other_job, "Second");
  EXPECT_EQ(get_article(state(), first.id).value(), first);
  EXPECT_EQ(get_article_for_job(state(), other_job).value(), second);
  auto order = [&] {
    std::vector<std::string> ids;
    const auto summaries = list_articles(state()).value();
    for (const auto& s : summaries) ids.push_back(s.id);
    return ids;
  };
  EXPECT_EQ(order(), (std::vector{second.id, first.id}));
  // Saving the older article moves it to the front, so the list goes by the last change and not by
  // creation.
  t_->clock->advance(1s);
  ASSERT_TRUE(save_article(state(), first.id, R"({"type":"doc"})", std::nullopt));
  EXPECT_EQ(order(), (std::vector{first.id, second.id}));
}

TEST_F(ArticleCommandsTest, ProjectDirAndSeoNeedAKnownUuidJob) {
  const std::string job = add_job();
  const std::string dir = (state().data_dir / "projects" / job).string();
  EXPECT_EQ(get_project_dir(state(), job).value(), dir);
  EXPECT_EQ(call("get_project_dir", R"({"jobId":")" + job + "\"}"),
            ipc::Outcome::success("\"" + dir + "\""));
  // The answer does not rest on the folder being there beforehand.
  fs::remove_all(dir);
  EXPECT_EQ(get_project_dir(state(), job).value(), dir);
  // Joined to the projects folder, the first two ids would lead out of it: "../x" climbs one level
  // and "/etc" replaces the whole path. The third is a well-formed UUID without a job. All three
  // must get the same error, which repeats the id as given.
  for (const std::string id : {"../x", "/etc", "00000000-0000-4000-8000-000000000000"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(get_project_dir(state(), id).error(), AppError::not_found("job " + id));
    EXPECT_EQ(get_article_seo(state(), id).error(), AppError::not_found("job " + id));
    EXPECT_EQ(get_article_warnings(state(), id).error(), AppError::not_found("job " + id));
  }
}

TEST_F(ArticleCommandsTest, WarningsOfTheArticleFile) {
  const std::string job = add_job();
  const fs::path file = state().queue->job_dir(job) / "article.json";
  const std::string args = R"({"jobId":")" + job + "\"}";
  EXPECT_EQ(call("get_article_warnings", args), ipc::Outcome::success("[]"));  // still running
  writing::Article article{.title = "T", .language = "en", .prompt_version = "p"};
  write_file(file, writing::article_to_json(article));
  EXPECT_EQ(call("get_article_warnings", args), ipc::Outcome::success("[]"));  // no record
  // The warnings sit in the generation record, so the article written before, which has none, gave
  // an empty list and not an error.
  article.generation =
      writing::Generation{.outline_source = "topics", .warnings = {"The FAQ could not be done."}};
  write_file(file, writing::article_to_json(article));
  EXPECT_EQ(call("get_article_warnings", args),
            ipc::Outcome::success(R"(["The FAQ could not be done."])"));
  // A file that exists but cannot be parsed is an error; only a missing file or a missing record
  // means no warnings.
  write_file(file, "{");
  EXPECT_EQ(get_article_warnings(state(), job).error().kind(), AppError::Kind::internal);
}

TEST_F(ArticleCommandsTest, SeoOfTheArticleFile) {
  const std::string job = add_job();
  const fs::path file = state().queue->job_dir(job) / "article.json";
  EXPECT_EQ(get_article_seo(state(), job).value(), std::nullopt);
  constexpr std::string_view kNoSeo =
      R"({"title":"T","language":"en","summary":"","intro":"","conclusion":"","prompt_version":"p","sections":[]})";
  write_file(file, kNoSeo);
  // A file without an "seo" key gives a value with empty fields, while no file at all gives no
  // value.
  EXPECT_EQ(
      call("get_article_seo", R"({"jobId":")" + job + "\"}"),
      ipc::Outcome::success(R"({"meta_title":"","meta_description":"","slug":"","keywords":[]})"));
  std::string with_seo(kNoSeo);
  // Takes off the closing brace so that another member can follow; the text added next ends in two
  // braces, one for "seo" and one for the article.
  with_seo.pop_back();
  with_seo += R"(,"seo":{"meta_title":"M","meta_description":"D","slug":"s","keywords":["k"]}})";
  write_file(file, with_seo);
  EXPECT_EQ(get_article_seo(state(), job).value(), (writing::Seo{"M", "D", "s", {"k"}}));

  // The first 40 characters end just after the opening quote of the summary's value, so the parser
  // meets an unfinished string.
  write_file(file, with_seo.substr(0, 40));
  auto cut = get_article_seo(state(), job);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), AppError::Kind::internal);
  EXPECT_TRUE(cut.error().message().find(" at line 1 column ") != std::string::npos)
      << cut.error().text();
}

TEST_F(ArticleCommandsTest, SavingChecksTheDocumentAndCountsItsWords) {
  const auto article = add_article(add_job());
  struct Case {
    std::string doc;
    // The word count of an accepted document, or the error of a refused one.
    std::expected<std::int64_t, AppError> words;
  };
  const auto not_doc =
      AppError::invalid_input("the document must be an editor document (type \"doc\")");
  // The spaces and the line feed between the words make one gap, so the count is 2.
  const std::string two_words =
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"one   \n two"}]}]})";
  // Reads as "word" on the page, but each text node is counted by itself, so "wo" and "rd" make 2.
  const std::string half_bold =
      R"({"type":"doc","content":[{"type":"text","text":"wo","marks":[{"type":"bold"}]},{"type":"text","text":"rd"}]})";
  for (const auto& c : std::to_array<Case>({
           {R"({"type":"doc"})", 0},
           {two_words, 2},
           {half_bold, 2},
           {R"([{"type":"doc"}])", std::unexpected(not_doc)},
           {R"("doc")", std::unexpected(not_doc)},
           {R"({"type":"DOC"})", std::unexpected(not_doc)},
           {R"({"type":" doc"})", std::unexpected(not_doc)},
       })) {
    SCOPED_TRACE(c.doc);
    // The cases share one article, so after a refusal the row must still hold the text of an
    // earlier save, not the refused one.
    auto saved = save_article(state(), article.id, c.doc, std::nullopt);
    EXPECT_EQ(saved.has_value(), c.words.has_value());
    const auto stored = db::fetch_article(pool(), article.id).value();
    if (c.words) {
      EXPECT_EQ(stored.word_count, *c.words);
      EXPECT_EQ(stored.doc_json, c.doc);
    } else {
      EXPECT_EQ(saved.error(), c.words.error());
      EXPECT_NE(stored.doc_json, c.doc);
    }
  }
  auto trailing = save_article(state(), article.id, R"({"type":"doc"} x)", std::nullopt);
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().message().starts_with("the document is not valid JSON: "))
      << trailing.error().text();
  EXPECT_EQ(save_article(state(), "nope", R"({"type":"doc"})", std::nullopt).error(),
            AppError::not_found("article nope"));
  // A save to an unknown article must not leave a revision behind either.
  EXPECT_EQ(query_int(pool(),
                      "SELECT COUNT(*) AS n FROM article_revisions WHERE article_id = "
                      "'nope'"),
            0);
}

TEST_F(ArticleCommandsTest, SavesKeepTheTextAndTheNewestFiftyRevisions) {
  const auto article = add_article(add_job());
  const std::string id_arg = R"({"id":")" + article.id + "\",";
  EXPECT_EQ(call("save_article", id_arg + R"("docJson":"{\"type\":\"doc\"}"})"),
            ipc::Outcome::success("null"));
  // A null reason counts as one left out, and both are stored as "edit". The empty string in the
  // direct call below is a reason of its own and stays empty.
  EXPECT_EQ(call("save_article", id_arg + R"("docJson":"{\"type\":\"doc\"}","reason":null})"),
            ipc::Outcome::success("null"));
  ASSERT_TRUE(save_article(state(), article.id, R"({"type":"doc"})", std::string()));
  EXPECT_EQ(reasons(article.id), (std::vector<std::string>{"generated", "edit", "edit", ""}));

  // Key order and white space stay as sent.
  const std::string text = "{ \"z\": 1,\n  \"type\" : \"doc\" }";
  // These 57 saves come on top of four revisions, 61 in all. Keeping the newest 50 leaves r7 to
  // r56, so the four early ones and r0 to r6 are gone.
  for (int i = 0; i < 57; ++i) {
    t_->clock->advance(1ms);
    ASSERT_TRUE(save_article(state(), article.id, text, "r" + std::to_string(i)));
  }
  const auto reasons_now = reasons(article.id);
  ASSERT_EQ(reasons_now.size(), 50u);
  EXPECT_EQ(reasons_now.front(), "r7");
  const auto stored = db::fetch_article(pool(), article.id).value();
  EXPECT_EQ(stored.doc_json, text);
  // The text holds no single quote, so it can stand in the SQL literal as it is.
  EXPECT_EQ(query_int(pool(), "SELECT COUNT(*) AS n FROM article_revisions WHERE doc_json = '" +
                                  text + "'"),
            50);
  // The article takes the same time as its newest revision, which is also the clock's present time
  // because nothing has moved it since the last save.
  EXPECT_EQ(stored.updated_at,
            query_int(pool(), "SELECT MAX(created_at) AS n FROM article_revisions"));
  EXPECT_EQ(stored.updated_at, util::now_ms(*t_->clock));
  EXPECT_EQ(stored.title, article.title);
  EXPECT_EQ(stored.created_at, article.created_at);
  EXPECT_EQ(stored.prompt_version, article.prompt_version);
}

}  // namespace articles_test
}  // namespace quillory::commands
