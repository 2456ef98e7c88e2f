// The assemble stage on a real database file and job folders built here,
// alone and through the real worker.
#include "pipeline/assemble/assemble.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "db/articles.hpp"
#include "db/db_fixture.hpp"
#include "db/jobs.hpp"
#include "jobs/folder.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "media/frames_file.hpp"
#include "support/recording_event_sink.hpp"
#include "writing/article.hpp"
#include "writing/document.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using records::Stage;
namespace fs = std::filesystem;

constexpr const char* kJobId = "3f2a9c1e-7b4d-4e8a-9c2f-1a6b5d4e3c21";

// Words of the document: title 2, summary 3, intro 2, heading 1, paragraph
// 3, the FAQ heading 3 and its question and answer 2 = 16 (a caption is an
// attribute). The article's own count would give 10.
writing::Article sample_article() {
  writing::Article a;
  a.title = "Two words";
  a.language = "en";
  a.summary = "three more words";
  a.intro = "Intro text.";
  // Differs from the version the job is expected to get, so a mix-up of the two would show.
  a.prompt_version = "2024-x";
  // The figure's id is the one write_frames() stores; that match is what gives the figure its
  // picture.
  a.sections = {{.id = "s1",
                 .heading = "Heading",
                 .start_ms = 0,
                 .end_ms = 9000,
                 .blocks = {writing::Paragraph{"one two three"},
                            writing::Figure{"f00000500", "a caption", "alt"}}}};
  a.faq = {{"Q?", "A."}};
  return a;
}

// One row of article_revisions, with just the columns the tests compare.
struct Revision {
  std::string article_id;
  std::string doc_json;
  std::string reason;
  std::int64_t created_at = 0;
};

class AssembleStageTest : public db::testing::DbTest {
 protected:
  AssembleStageTest() {
    add_job(kJobId);
    fs::create_directories(job_dir());
  }

  // Lies under the same projects folder that run_job() hands to the queue, so the worker finds the
  // files written here.
  fs::path job_dir() const { return dir_ / "projects" / kJobId; }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void write_article(const writing::Article& article) {
    ASSERT_TRUE(writing::save_article(job_dir() / writing::kArticleFile, article).has_value());
  }
  void write_frames() {
    media::FrameRecord first{
        .id = "f00000500", .timestamp_ms = 500, .path = "frames/f00000500.jpg"};
    ASSERT_TRUE(media::save_frames(job_dir(), {first}).has_value());
  }

  std::expected<void, StageError> run() {
    // The job is read afresh for every run, so a second run sees the title and version the first
    // one stored.
    jobs::StageContext context(db::fetch_job(pool_, kJobId).value(), job_dir(), control_, pool_,
                               sink_, Stage::assemble, *clock_);
    return run_assemble_stage(services_, context);
  }

  // Empty means that the job has no article; a failed query throws from value() instead, so the
  // two can't be confused.
  std::optional<db::ArticleRecord> stored_article() {
    return db::fetch_article_for_job(pool_, kJobId).value();
  }
  // Reads the whole table without a filter on the article, so a revision left behind by a replaced
  // article would be counted too.
  std::vector<Revision> revisions() {
    auto connection = pool_.acquire();
    EXPECT_TRUE(connection.has_value());
    auto rows = db::fetch_all(
        **connection, "SELECT article_id, doc_json, reason, created_at FROM article_revisions",
        [](db::Row& row) -> std::expected<Revision, AppError> {
          return Revision{row.text("article_id"), row.text("doc_json"), row.text("reason"),
                          row.integer("created_at")};
        });
    EXPECT_TRUE(rows.has_value());
    // A failed query has been reported above; the empty list lets the test go on to its own
    // checks.
    return rows.value_or(std::vector<Revision>{});
  }
  // The first figure's picture attributes in the stored document.
  json first_picture() {
    // Only the top level of the document is searched, and a document without a figure gives a JSON
    // null.
    json doc = json::parse(stored_article().value().doc_json);
    for (const json& node : doc["content"])
      if (node["type"] == "videoFrame") return node["attrs"];
    return nullptr;
  }

  std::shared_ptr<jobs::JobControl> control_ = std::make_shared<jobs::JobControl>();
  // Collects events over all runs of a test, so a check on their number holds for a single run
  // only.
  std::shared_ptr<testing::RecordingEventSink> sink_ = std::make_shared<testing::RecordingEventSink>();
  PipelineServices services_;
};

TEST_F(AssembleStageTest, StoresTheDocumentWithAGeneratedRevisionAndStampsTheJob) {
  write_article(sample_article());
  write_frames();
  ASSERT_TRUE(run().has_value());

  db::ArticleRecord a = stored_article().value();
  EXPECT_EQ(a.job_id, kJobId);
  EXPECT_EQ(a.title, "Two words");
  EXPECT_EQ(a.language, "en");
  EXPECT_EQ(a.prompt_version, "2024-x");  // the file's own; the job gets the program's
  // Exact equality works because the test clock moves only when a test moves it.
  EXPECT_EQ(a.created_at, util::now_ms(*clock_));
  EXPECT_EQ(a.updated_at, a.created_at);
  // The expected text is built from the same article and frame, so the stored document must agree
  // with it to the byte.
  EXPECT_EQ(a.doc_json,
            writing::document_text(writing::build_article_document(
                sample_article(),
                std::vector<media::FrameRecord>{
                    {.id = "f00000500", .timestamp_ms = 500, .path = "frames/f00000500.jpg"}})));
  EXPECT_EQ(first_picture()["src"], "frames/f00000500.jpg");
  // What a save of this same document stores (the count that once went
  // from 64 to 71 on a save with no change).
  EXPECT_EQ(a.word_count, 16);
  EXPECT_EQ(writing::count_document_words(json::parse(a.doc_json)), 16u);

  std::vector<Revision> revs = revisions();
  ASSERT_EQ(revs.size(), 1u);
  EXPECT_EQ(revs[0].article_id, a.id);
  EXPECT_EQ(revs[0].doc_json, a.doc_json);
  EXPECT_EQ(revs[0].reason, "generated");
  EXPECT_EQ(revs[0].created_at, a.created_at);

  records::Job job = db::fetch_job(pool_, kJobId).value();
  EXPECT_EQ(job.title, "Two words");
  // The article keeps the version from its file, while the job gets another one; see
  // sample_article().
  EXPECT_EQ(job.prompt_version, "2025-09-z");
  auto progress = sink_->of<jobs::JobProgress>();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_DOUBLE_EQ(progress[0].progress, 1.0);
  EXPECT_EQ(progress[0].message, "article ready");
  // Nothing is written to the job folder.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(job_dir())) files.push_back(entry.path());
  // The two are article.json and frames.json, both written by the test.
  EXPECT_EQ(files.size(), 2u);
}

TEST_F(AssembleStageTest, MissingOrBrokenFramesGiveFiguresWithoutPictures) {
  write_article(sample_article());
  // No file, a cut-off array, and an object where a list belongs. The missing file has to come
  // first, because a file written by a later round stays in the folder.
  for (const char* frames : {"", "[{\"id\":", "{}"}) {
    SCOPED_TRACE(frames);
    if (*frames) quillory::testing::write_file(job_dir() / "frames.json", frames);
    ASSERT_TRUE(run().has_value());
    // The id, caption and alt text come from the article's figure. Without a matching frame the
    // source is empty and the time is 0 instead of 500.
    EXPECT_EQ(first_picture(), json::parse(R"({"alt":"alt","caption":"a caption",
                                               "frameId":"f00000500","src":"","timestampMs":0})"));
  }
}

TEST_F(AssembleStageTest, AnUnreadableArticleFailsPermanentlyAndChangesNothing) {
  // Here the folder has no article.json at all; the text is the system's own for a missing file.
  EXPECT_EQ(run().error(), StageError::permanent("No such file or directory"));
  // A directory under the article's name exists but can't be read as a file. It has to go again
  // before write_article() can put a real file there.
  fs::create_directory(job_dir() / "article.json");
  EXPECT_EQ(run().error(), StageError::permanent("Is a directory"));
  fs::remove(job_dir() / "article.json");

  write_article(sample_article());
  ASSERT_TRUE(run().has_value());
  db::ArticleRecord before = stored_article().value();
  std::string text = writing::article_to_json(sample_article());
  // Half of a valid article is broken JSON, so this fails in the parser and not on opening the
  // file.
  quillory::testing::write_file(job_dir() / "article.json", text.substr(0, text.size() / 2));
  // Moves the time on so that a rewritten row would also differ in its timestamps.
  clock_->advance(std::chrono::seconds(5));
  auto truncated = run();
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error().kind(), StageError::Kind::permanent);
  // The JSON parser's message gives the position of the error, and the stage passes it on.
  EXPECT_NE(truncated.error().text().find(" at line "), std::string::npos);
  EXPECT_EQ(stored_article(), before);
  EXPECT_EQ(revisions().size(), 1u);
}

TEST_F(AssembleStageTest, ABlankTitleReplacesTheJobTitle) {
  // Gives the job a title to lose and a duration to keep: the run must replace the first and leave
  // 1234 alone.
  ASSERT_TRUE(db::set_job_source_info(pool_, kJobId, "From the probe", 1234).has_value());
  writing::Article article = sample_article();
  // Two spaces are not an empty string; the title is stored as it stands, without trimming or
  // falling back to the job's old one.
  article.title = "  ";
  write_article(article);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(stored_article()->title, "  ");
  records::Job job = db::fetch_job(pool_, kJobId).value();
  EXPECT_EQ(job.title, "  ");
  EXPECT_EQ(job.duration_ms, 1234);
}

TEST_F(AssembleStageTest, RunningAgainReplacesTheArticleAndItsRevisions) {
  write_article(sample_article());
  ASSERT_TRUE(run().has_value());
  std::string first = stored_article()->id;
  ASSERT_TRUE(run().has_value());
  db::ArticleRecord second = stored_article().value();
  // The article is replaced by a new row with a new id, not updated in place, so an id kept from
  // before a rerun no longer finds it.
  EXPECT_NE(second.id, first);
  EXPECT_EQ(db::testing::query_int(pool_, "SELECT COUNT(*) AS n FROM articles"), 1);
  std::vector<Revision> revs = revisions();
  ASSERT_EQ(revs.size(), 1u);
  EXPECT_EQ(revs[0].article_id, second.id);
  EXPECT_EQ(revs[0].reason, "generated");
}

TEST_F(AssembleStageTest, AClockBefore1970StoresZeroTimes) {
  // 30 hours before the epoch is -108,000,000 ms, which has to be stored as 0 and not as a
  // negative time.
  clock_->set_now(std::chrono::system_clock::time_point(std::chrono::hours(-30)));
  write_article(sample_article());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(stored_article()->created_at, 0);
  EXPECT_EQ(stored_article()->updated_at, 0);
  EXPECT_EQ(revisions().at(0).created_at, 0);
  EXPECT_EQ(db::fetch_job(pool_, kJobId)->updated_at, 0);
}

TEST_F(AssembleStageTest, DatabaseFailuresAreRetryableAndKeepWhatWasCommitted) {
  struct Case {
    const char* trigger;
    bool new_article;  // the new article is stored
    bool titled;       // the job got the article's title
  };
  // The rows follow the order of the stage's writes. A refused revision takes the new article back
  // with it, so the two are committed together; the title and then the prompt version are written
  // after that, and a failure there leaves the earlier writes in place.
  for (const auto& c : std::to_array<Case>({
           {"BEFORE INSERT ON article_revisions", false, false},
           {"BEFORE UPDATE OF title ON jobs", true, false},
           {"BEFORE UPDATE OF prompt_version ON jobs", true, true},
       })) {
    SCOPED_TRACE(c.trigger);
    writing::Article article = sample_article();
    write_article(article);
    ASSERT_TRUE(run().has_value());
    // The good run has just set the title to "Two words"; "Old" makes it visible whether the
    // failing run got as far as the title.
    ASSERT_TRUE(db::set_job_source_info(pool_, kJobId, "Old", std::nullopt).has_value());
    db::ArticleRecord before = stored_article().value();

    article.title = "New title";
    write_article(article);
    // The trigger is part of the database schema, so it holds for every connection of the pool.
    // RAISE(ABORT) undoes the refused statement and supplies the text expected in the error.
    db::testing::exec_sql(pool_, fmt::format("CREATE TRIGGER refuse {} BEGIN SELECT "
                                             "RAISE(ABORT, 'refused by test'); END",
                                             c.trigger));
    EXPECT_EQ(run().error(), StageError::retryable("internal error: refused by test"));
    // Must go before the next round, whose first run has to succeed and which creates a trigger of
    // the same name.
    db::testing::exec_sql(pool_, "DROP TRIGGER refuse");

    db::ArticleRecord after = stored_article().value();
    // Compares whole records, id included: the old article must survive untouched when the new one
    // is not stored.
    EXPECT_EQ(after == before, !c.new_article);
    EXPECT_EQ(after.title, c.new_article ? "New title" : "Two words");
    std::vector<Revision> revs = revisions();
    ASSERT_EQ(revs.size(), 1u);
    // Whichever article survived, its own revision must be the one that is left.
    EXPECT_EQ(revs[0].article_id, after.id);
    EXPECT_EQ(db::fetch_job(pool_, kJobId)->title, c.titled ? "New title" : "Old");
  }
}

// ---- through the worker ----

// Runs the real assemble stage; any other stage succeeds without output.
class AssembleOnly final : public jobs::StageRunner {
 public:
  std::expected<void, StageError> run_stage(jobs::StageContext& context) override {
    // Noted before any work, so a stage that fails or is tried again is in the list as well, once
    // for each try.
    stages.push_back(context.stage);
    if (context.stage != Stage::assemble) return {};
    return run_assemble_stage(services, context);
  }
  PipelineServices services;
  std::vector<Stage> stages;
};

class AssembleWorkerTest : public AssembleStageTest {
 protected:
  // Every stage before assemble done, with its output where it has one.
  void mark_earlier_stages() {
    // Leaves out the last stage by position, which relies on assemble being the last value of
    // Stage.
    for (std::size_t i = 0; i + 1 < records::kStageCount; ++i) {
      auto stage = static_cast<Stage>(i);
      quillory::testing::write_file(jobs::stage_marker_path(job_dir(), stage), "");
      auto output = jobs::stage_output_file(stage);
      // Files the test has already written are kept. The "x" only has to exist, since the stages
      // that would read it do nothing here.
      if (output && !fs::exists(job_dir() / *output))
        quillory::testing::write_file(job_dir() / *output, "x");
    }
  }

  records::Job run_job() {
    jobs::JobQueue queue(pool_, dir_ / "projects", sink_);
    jobs::Worker worker(queue, runner_, jobs::RetryPolicy{}, *clock_);
    auto claimed = db::claim_next_job(pool_).value();
    EXPECT_TRUE(claimed.has_value());
    std::stop_source stop;
    // A value here doesn't mean that the job succeeded: a job that ends as failed gives one too,
    // so the tests look at the job row that is returned.
    EXPECT_TRUE(worker.run_job(*claimed, stop.get_token()).has_value());
    return db::fetch_job(pool_, kJobId).value();
  }

  AssembleOnly runner_;
};

TEST_F(AssembleWorkerTest, AJobWithEveryEarlierStageDoneEndsWithItsArticle) {
  write_article(sample_article());
  write_frames();
  mark_earlier_stages();
  records::Job job = run_job();
  // The marker files make the worker pass over the earlier stages.
  EXPECT_EQ(runner_.stages, std::vector<Stage>{Stage::assemble});
  EXPECT_EQ(job.status, records::JobStatus::done);
  EXPECT_DOUBLE_EQ(job.progress, 1.0);
  EXPECT_EQ(job.title, "Two words");
  EXPECT_EQ(job.prompt_version, "2025-09-z");
  bool ready = false;
  // Looks for the stage's event among all of them, because other progress may be reported during a
  // worker run.
  for (const auto& p : sink_->of<jobs::JobProgress>())
    ready = ready || (p.message == "article ready" && p.progress == 1.0);
  EXPECT_TRUE(ready);
  EXPECT_TRUE(stored_article().has_value());
}

TEST_F(AssembleWorkerTest, AMissingArticleFailsTheJobWithoutRetries) {
  mark_earlier_stages();
  // Without its marker the write stage runs again, and the runner lets it succeed without writing
  // anything.
  fs::remove(jobs::stage_marker_path(job_dir(), Stage::write));
  fs::remove(job_dir() / "article.json");  // a write stage that left no article
  records::Job job = run_job();
  // Assemble appears once: a permanent error is not tried again.
  EXPECT_EQ(runner_.stages, (std::vector<Stage>{Stage::write, Stage::assemble}));
  EXPECT_EQ(job.status, records::JobStatus::failed);
  EXPECT_EQ(job.error, "No such file or directory");
  EXPECT_FALSE(stored_article().has_value());
}

}  // namespace
}  // namespace quillory::pipeline
