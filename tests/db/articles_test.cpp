/*
 * Checks how articles and their revisions are stored, saved, listed and read back, against a real
 * SQLite file with a fake clock. Each test starts with one job row; storing a generated article
 * replaces the job's earlier one, and saving a document updates the article and adds a revision.
 * Results are read through the fetch functions and also counted with plain SQL, so rows that the
 * fetch functions would not show are noticed too. Times are exact because the clock moves only
 * when a test advances it.
 */
#include "db/articles.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_fixture.hpp"

namespace quillory::db {
namespace {

using namespace std::chrono_literals;
using testing::query_int;

class ArticlesTest : public testing::DbTest {
 protected:
  // Articles refer to a job by foreign key, so the job row has to exist before an article can be
  // stored.
  void SetUp() override { add_job("job"); }

  // The first value() unwraps the result, the second the optional; a failed read or a job without
  // an article throws and so fails the test.
  ArticleRecord article() { return fetch_article_for_job(pool_, "job").value().value(); }

  // Oldest revision first, so front() is the earliest one kept and back() the latest save.
  std::vector<std::string> reasons(const std::string& article_id) {
    auto c = pool_.acquire();
    return fetch_all(
               **c, "SELECT reason FROM article_revisions WHERE article_id = ?1 ORDER BY id",
               [](Row& r) { return std::expected<std::string, AppError>(r.text("reason")); },
               article_id)
        .value();
  }
  // Counts over all articles, so revisions left behind by a replaced article would show.
  std::int64_t revision_count() {
    return query_int(pool_, "SELECT COUNT(*) AS n FROM article_revisions");
  }
};

TEST_F(ArticlesTest, NoArticleIsNoneAndAnUnknownIdIsNotFound) {
  EXPECT_EQ(fetch_article_for_job(pool_, "job").value(), std::nullopt);
  EXPECT_EQ(fetch_article(pool_, "nope").error(), AppError::not_found("article nope"));
  EXPECT_TRUE(fetch_article_summaries(pool_).value().empty());
}

TEST_F(ArticlesTest, StoringTwiceLeavesOneArticleWithOneGeneratedRevision) {
  ASSERT_TRUE(store_generated_article(pool_, "job", "First", "en", "{\"v\":1}", 10, "p1"));
  const ArticleRecord first = article();
  // Gives the first article a second revision, so the replacement below has two to remove.
  ASSERT_TRUE(update_article_document(pool_, first.id, "{\"v\":2}", 11, "tweak").has_value());

  // With the clock moved, a creation time carried over from the first article would fail the
  // comparison below.
  clock_->advance(5s);
  ASSERT_TRUE(store_generated_article(pool_, "job", "Second", "de", "{\"v\":3}", 12, "p2"));
  const ArticleRecord second = article();
  EXPECT_NE(second.id, first.id);
  EXPECT_EQ(second, (ArticleRecord{.id = second.id,
                                   .job_id = "job",
                                   .title = "Second",
                                   .language = "de",
                                   .doc_json = "{\"v\":3}",
                                   .word_count = 12,
                                   .prompt_version = "p2",
                                   .created_at = util::now_ms(*clock_),
                                   .updated_at = util::now_ms(*clock_)}));
  EXPECT_EQ(fetch_article(pool_, second.id).value(), second);
  EXPECT_EQ(query_int(pool_, "SELECT COUNT(*) AS n FROM articles"), 1);
  EXPECT_EQ(reasons(second.id), std::vector<std::string>{"generated"});
  EXPECT_EQ(revision_count(), 1);

  // No jobs row has this id, so the foreign key refuses the article; the unchanged count after it
  // shows that no revision was left either.
  auto orphan = store_generated_article(pool_, "no-job", "T", "en", "{}", 0, "p");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error(), AppError::internal("FOREIGN KEY constraint failed"));
  EXPECT_EQ(revision_count(), 1);
}

TEST_F(ArticlesTest, SavesAddRevisionsAndKeepTheNewestFifty) {
  ASSERT_TRUE(store_generated_article(pool_, "job", "T", "en", "{}", 1, "p1"));
  const ArticleRecord stored = article();
  // One generated revision and 50 saves make 51, one more than is kept, so the generated one is
  // dropped as the oldest.
  for (int i = 1; i <= 50; ++i) {
    clock_->advance(1ms);
    // Odd saves pass no reason and are recorded as "edit"; even ones pass "autosave". The oldest
    // kept is save 1, hence "edit", and the newest is save 50, hence "autosave".
    const std::optional<std::string_view> reason =
        i % 2 == 0 ? std::optional<std::string_view>("autosave") : std::nullopt;
    ASSERT_TRUE(
        update_article_document(pool_, stored.id, fmt::format("{{\"v\":{}}}", i), i, reason));
  }
  const auto kept = reasons(stored.id);
  ASSERT_EQ(kept.size(), 50u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "generated"), 0);
  EXPECT_EQ(kept.front(), "edit");
  EXPECT_EQ(kept.back(), "autosave");

  const ArticleRecord saved = article();
  EXPECT_EQ(saved.doc_json, "{\"v\":50}");
  EXPECT_EQ(saved.word_count, 50);
  EXPECT_EQ(saved.updated_at, util::now_ms(*clock_));
  EXPECT_EQ(saved.created_at, stored.created_at);
  EXPECT_EQ(saved.title, stored.title);
  EXPECT_EQ(saved.prompt_version, stored.prompt_version);
  // A revision holds the document as saved, not the one it replaced; otherwise version 50 would
  // not be found here.
  EXPECT_EQ(query_int(pool_, fmt::format("SELECT COUNT(*) AS n FROM article_revisions WHERE "
                                         "article_id = '{}' AND doc_json = '{{\"v\":50}}'",
                                         stored.id)),
            1);
}

TEST_F(ArticlesTest, SavingAnUnknownArticleWritesNothing) {
  ASSERT_TRUE(store_generated_article(pool_, "job", "T", "en", "{}", 1, "p1"));
  auto missing = update_article_document(pool_, "nope", "{}", 0, "edit");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::not_found("article nope"));
  EXPECT_EQ(revision_count(), 1);
}

TEST_F(ArticlesTest, SummariesListTheLastSavedFirst) {
  add_job("other");
  ASSERT_TRUE(store_generated_article(pool_, "job", "Old", "en", "{}", 1, "p"));
  clock_->advance(1s);
  ASSERT_TRUE(store_generated_article(pool_, "other", "New", "en", "{}", 2, "p"));
  clock_->advance(1s);
  // "Old" is created first but saved two seconds after the start, a second later than "New" was
  // stored, so ordering by creation time would put "New" on top.
  ASSERT_TRUE(update_article_document(pool_, article().id, "{}", 3, std::nullopt));
  const auto list = fetch_article_summaries(pool_).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (ArticleSummary{.id = article().id,
                                     .job_id = "job",
                                     .title = "Old",
                                     .word_count = 3,
                                     .updated_at = util::now_ms(*clock_)}));
  EXPECT_EQ(list[1].title, "New");
}

// NULL stands for the empty value; any other storage class is refused.
TEST_F(ArticlesTest, NullColumnsReadAsEmptyAndOtherKindsFailNamingTheColumn) {
  ASSERT_TRUE(store_generated_article(pool_, "job", "Title", "en", "{}", 7, "p"));
  testing::exec_sql(pool_,
                    "UPDATE articles SET title = NULL, language = NULL, doc_json = NULL, "
                    "word_count = NULL, prompt_version = NULL");
  // NULL text reads as "" and a NULL count as 0, but prompt_version stays distinguishable as
  // nullopt.
  const ArticleRecord read = article();
  EXPECT_EQ(read.title, "");
  EXPECT_EQ(read.language, "");
  EXPECT_EQ(read.doc_json, "");
  EXPECT_EQ(read.word_count, 0);
  EXPECT_EQ(read.prompt_version, std::nullopt);
  EXPECT_EQ(fetch_article_summaries(pool_).value().at(0).title, "");

  // INTEGER affinity would turn a string such as '7' into a number; 'many' cannot be converted, so
  // SQLite keeps it as TEXT.
  testing::exec_sql(pool_, "UPDATE articles SET word_count = 'many'");
  const AppError wrong =
      AppError::internal("column \"word_count\" holds TEXT where INTEGER was expected");
  // Every way of reading the row has to pass the error on rather than report a count of 0.
  EXPECT_EQ(fetch_article_for_job(pool_, "job").error(), wrong);
  EXPECT_EQ(fetch_article(pool_, read.id).error(), wrong);
  EXPECT_EQ(fetch_article_summaries(pool_).error(), wrong);
}

}  // namespace
}  // namespace quillory::db
