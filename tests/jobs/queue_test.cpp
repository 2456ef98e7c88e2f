// The queue's user steps (pause, cancel, resume, retry, delete) on a real
// database file: the status machine, the stop requests, and the races with
// the worker, staged with triggers that make the job start running at the
// moment the step writes.
#include "jobs/queue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

#include "db/db_fixture.hpp"
#include "db/jobs.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/uuid.hpp"

namespace quillory::jobs {

using records::Job;
using records::job_status_name;
using records::JobStatus;
using records::Stage;

namespace {

namespace fs = std::filesystem;
using db::testing::exec_sql;
using db::testing::query_int;
using quillory::testing::RecordingEventSink;
using quillory::testing::write_file;

// Makes the worker claim the job exactly when `event` (an UPDATE to
// `status`, or a DELETE) reaches it: the row becomes running and the
// step's own statement changes nothing.
void claim_when(const db::Pool& pool, std::string_view event, std::string_view status = "") {
  // Without a status there is no WHEN clause. A DELETE needs it so, because SQLite has no NEW row
  // there.
  std::string when = status.empty() ? "" : fmt::format(" WHEN NEW.status = '{}'", status);
  // RAISE(IGNORE) drops the statement for this row but keeps what the trigger has already written.
  // For updates the WHEN clause also lets the inner change to running pass, since no caller asks
  // for that status.
  exec_sql(pool, fmt::format("CREATE TRIGGER claim BEFORE {} ON jobs{} BEGIN "
                             "UPDATE jobs SET status = 'running' WHERE id = OLD.id; "
                             "SELECT RAISE(IGNORE); END;",
                             event, when));
}

// One queue on a real database in a folder of its own. No worker runs here, so a job is running
// only because a test or a trigger wrote that status.
class QueueStepsTest : public ::testing::Test {
 protected:
  // A job with `status`, an error text and a stage, and a file in its folder.
  std::string add_job(JobStatus status) {
    std::string id = util::random_uuid();
    EXPECT_TRUE(db::insert_job(pool_, db::testing::make_job(id)));
    // Written with plain SQL to reach any status without the queue's rules and without an event,
    // so events_of later shows just what the tested step announced.
    exec_sql(pool_, fmt::format("UPDATE jobs SET status = '{}', error = 'boom', stage = 'write' "
                                "WHERE id = '{}'",
                                job_status_name(status), id));
    write_file(queue_.job_dir(id) / "article.json", "{}");
    return id;
  }

  // Dereferences without a check: call it for a job that exists.
  Job stored(const std::string& id) { return *db::fetch_job(pool_, id); }
  bool exists(const std::string& id) { return db::fetch_job(pool_, id).has_value(); }

  // The sink gathers events for the whole test, so tests with several jobs need them filtered by
  // id.
  std::vector<JobStatusChanged> events_of(const std::string& id) {
    std::vector<JobStatusChanged> out;
    for (auto& e : sink_->of<JobStatusChanged>())
      if (e.job_id == id) out.push_back(e);
    return out;
  }

  // Takes a pending wake-up without waiting for one.
  bool take_wake() {
    // With the stop already requested, wait_for_wake returns at once: true if a wake-up was
    // pending, which it uses up, false if none was.
    std::stop_source stopped;
    stopped.request_stop();
    return queue_.wait_for_wake(stopped.get_token());
  }

  // The order of these members matters: the pool needs the folder and the clock, the queue needs
  // the pool and the sink, and destruction runs backwards, so the folder goes after the database
  // is closed.
  quillory::testing::TempDir dir_;
  std::shared_ptr<util::FakeClock> clock_ = std::make_shared<util::FakeClock>();
  db::Pool pool_ = db::testing::open_or_throw(dir_ / "quillory.db", clock_);
  std::shared_ptr<RecordingEventSink> sink_ = std::make_shared<RecordingEventSink>();
  JobQueue queue_{pool_, dir_ / "projects", sink_};
};

// Each step on each status. An outcome is "=<status>" (stored with the
// error cleared, announced once), "control <n>" (the request raised,
// nothing written, nothing announced), "deleted", or the error's text
// (nothing changed).
TEST_F(QueueStepsTest, EveryStepOnEveryStatus) {
  using Step = std::function<std::expected<void, AppError>(JobQueue&, const std::string&)>;
  // Wraps the four steps that answer with a Job into the signature of delete_job, dropping the Job
  // and keeping the error.
  auto job_step = [](auto member) -> Step {
    return [member](JobQueue& q, const std::string& id) -> std::expected<void, AppError> {
      auto job = (q.*member)(id);
      if (!job) return std::unexpected(job.error());
      return {};
    };
  };
  // The order has to match the columns of Case::outcomes, which are looked up by the same index.
  const std::array<Step, 5> steps{job_step(&JobQueue::pause_job), job_step(&JobQueue::cancel_job),
                                  job_step(&JobQueue::resume_job), job_step(&JobQueue::retry_job),
                                  &JobQueue::delete_job};
  struct Case {
    JobStatus from;
    std::array<std::string_view, 5> outcomes;  // pause, cancel, resume, retry, delete
  };
  using enum JobStatus;
  // Six statuses times five steps gives 30 runs. Pause and cancel have their own wording for a
  // refusal, "cannot become", while resume and retry name the one status they accept.
  const auto cases = std::to_array<Case>({
      {queued,
       {"=paused", "=cancelled", "invalid state: job is queued, not paused",
        "invalid state: job is queued, not failed", "deleted"}},
      {running,
       {"control 1", "control 2", "invalid state: job is running, not paused",
        "invalid state: job is running, not failed",
        "invalid state: cancel the job before deleting it"}},
      {paused,
       {"invalid state: job is paused, cannot become paused", "=cancelled", "=queued",
        "invalid state: job is paused, not failed", "deleted"}},
      {failed,
       {"invalid state: job is failed, cannot become paused", "=cancelled",
        "invalid state: job is failed, not paused", "=queued", "deleted"}},
      {done,
       {"invalid state: job is done, cannot become paused",
        "invalid state: job is done, cannot become cancelled",
        "invalid state: job is done, not paused", "invalid state: job is done, not failed",
        "deleted"}},
      {cancelled,
       {"invalid state: job is cancelled, cannot become paused",
        "invalid state: job is cancelled, cannot become cancelled",
        "invalid state: job is cancelled, not paused",
        "invalid state: job is cancelled, not failed", "deleted"}},
  });
  for (const Case& c : cases) {
    for (size_t s = 0; s < steps.size(); ++s) {
      const std::string_view want = c.outcomes[s];
      SCOPED_TRACE(fmt::format("{} step {}: {}", job_status_name(c.from), s, want));
      // A new job for every pair, so no step sees what an earlier one left behind.
      const std::string id = add_job(c.from);
      const Job before = stored(id);
      auto done = steps[s](queue_, id);
      // Taken after every step, whatever the outcome, so that a wake-up from one run cannot be
      // mistaken for one from the next.
      const bool woken = take_wake();
      if (want.starts_with("=")) {
        ASSERT_TRUE(done) << done.error().text();
        // Cuts the "=" off: "=paused" is compared as "paused".
        EXPECT_EQ(job_status_name(stored(id).status), want.substr(1));
        // The job started with the error "boom", so this shows it was cleared; the stage, by
        // contrast, is kept.
        EXPECT_EQ(stored(id).error, std::nullopt);
        EXPECT_EQ(stored(id).stage, Stage::write);
        ASSERT_EQ(events_of(id).size(), 1u);
        EXPECT_EQ(events_of(id)[0].status, stored(id).status);
        EXPECT_EQ(events_of(id)[0].error, std::nullopt);
        // A wake-up belongs to entering the queue, here resume from paused and retry from failed.
        // Pausing or cancelling gives the worker nothing new to do.
        EXPECT_EQ(woken, want == "=queued");
        continue;
      }
      EXPECT_FALSE(woken);
      EXPECT_TRUE(events_of(id).empty());
      if (want == "deleted") {
        ASSERT_TRUE(done) << done.error().text();
        EXPECT_FALSE(exists(id));
        EXPECT_FALSE(fs::exists(queue_.job_dir(id)));
        continue;
      }
      // From here on the outcome is a raised request or an error, and in both the stored job must
      // be equal in full to what it was.
      EXPECT_EQ(stored(id), before);
      EXPECT_TRUE(fs::exists(queue_.job_dir(id) / "article.json"));
      if (want.starts_with("control ")) {
        ASSERT_TRUE(done) << done.error().text();
        // The number is the control's raw value: 1 after a pause, 2 after a cancel.
        EXPECT_EQ(fmt::format("control {}", int{queue_.job_control(id)->value()}), want);
      } else {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().text(), want);
        // A refused step must not leave a request behind.
        EXPECT_EQ(queue_.job_control(id)->value(), JobControl::kNone);
      }
    }
  }
}

TEST_F(QueueStepsTest, APendingCancelWinsOverALaterPause) {
  const std::string id = add_job(JobStatus::running);
  ASSERT_TRUE(queue_.pause_job(id));
  // Asking twice is accepted and changes nothing.
  ASSERT_TRUE(queue_.pause_job(id));
  EXPECT_EQ(queue_.job_control(id)->value(), JobControl::kPause);
  ASSERT_TRUE(queue_.cancel_job(id));
  EXPECT_EQ(queue_.job_control(id)->value(), JobControl::kCancel);
  // The later pause still succeeds and answers with the running job, but it does not weaken the
  // cancel already raised.
  auto paused = queue_.pause_job(id);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, JobStatus::running);
  EXPECT_EQ(queue_.job_control(id)->value(), JobControl::kCancel);
}

// Read queued, claimed before the write: the request goes to the control
// and the job is answered as it now is, running, with nothing stored.
TEST_F(QueueStepsTest, PauseOrCancelOfAJobClaimedMeanwhileRaisesTheRequest) {
  for (JobStatus wanted : {JobStatus::paused, JobStatus::cancelled}) {
    SCOPED_TRACE(job_status_name(wanted));
    // The trigger has a fixed name, so the first round's has to go before the second can be
    // created.
    exec_sql(pool_, "DROP TRIGGER IF EXISTS claim");
    // Matches the status the step will write, not the queued that add_job writes, so the job is
    // still queued when the step reads it.
    claim_when(pool_, "UPDATE", job_status_name(wanted));
    const std::string id = add_job(JobStatus::queued);
    auto job = wanted == JobStatus::paused ? queue_.pause_job(id) : queue_.cancel_job(id);
    ASSERT_TRUE(job) << job.error().text();
    EXPECT_EQ(job->status, JobStatus::running);
    EXPECT_EQ(stored(id).status, JobStatus::running);
    EXPECT_EQ(queue_.job_control(id)->value(),
              wanted == JobStatus::paused ? JobControl::kPause : JobControl::kCancel);
    EXPECT_TRUE(events_of(id).empty());
  }
}

// Read paused (or failed), running by the time of the write: the job stays
// running for its worker instead of being queued under its feet.
TEST_F(QueueStepsTest, ResumeOrRetryNeverRequeuesARunningJob) {
  // One trigger serves both rounds, because resume and retry both write queued while add_job
  // writes paused or failed.
  claim_when(pool_, "UPDATE", "queued");
  for (JobStatus from : {JobStatus::paused, JobStatus::failed}) {
    SCOPED_TRACE(job_status_name(from));
    const std::string id = add_job(from);
    auto job = from == JobStatus::paused ? queue_.resume_job(id) : queue_.retry_job(id);
    ASSERT_FALSE(job);
    // The text names running, not the status first read, and says "cannot become": the refusal
    // comes from the write, not from the check before it.
    EXPECT_EQ(job.error().text(), "invalid state: job is running, cannot become queued");
    EXPECT_EQ(stored(id).status, JobStatus::running);
    EXPECT_TRUE(events_of(id).empty());
    EXPECT_FALSE(take_wake());
  }
}

TEST_F(QueueStepsTest, OfTwoParallelResumesOneWins) {
  // The scheduler decides how the threads interleave, so repeated rounds give different orders a
  // chance to occur.
  for (int round = 0; round < 20; ++round) {
    const std::string id = add_job(JobStatus::paused);
    std::array<std::expected<Job, AppError>, 2> answers{std::unexpected(AppError::internal("")),
                                                        std::unexpected(AppError::internal(""))};
    {
      // Each thread writes its own element, and both are joined at the end of this block, before
      // the answers are read.
      std::jthread a([&] { answers[0] = queue_.resume_job(id); });
      std::jthread b([&] { answers[1] = queue_.resume_job(id); });
    }
    // Comparing the two flags as unequal means exactly one resume succeeded.
    ASSERT_NE(answers[0].has_value(), answers[1].has_value());
    const auto& lost = answers[0] ? answers[1] : answers[0];
    // Which text the loser gets depends on timing: the first if it read paused and lost at the
    // write, the second if it read after the winner had stored queued.
    EXPECT_TRUE(lost.error().text() == "invalid state: job is queued, cannot become queued" ||
                lost.error().text() == "invalid state: job is queued, not paused")
        << lost.error().text();
    EXPECT_EQ(stored(id).status, JobStatus::queued);
    EXPECT_EQ(events_of(id).size(), 1u);
  }
}

TEST_F(QueueStepsTest, DeleteTakesTheDependentRowsAndKeepsScheduledPosts) {
  const std::string id = add_job(JobStatus::done);
  // The revision hangs on the article and not on the job, so it has to go by way of the article.
  // The doubled braces become a plain {} in the SQL.
  exec_sql(pool_,
           fmt::format("INSERT INTO transcript_segments (job_id, start_ms, end_ms, text) "
                       "VALUES ('{0}', 0, 1, 'hi');"
                       "INSERT INTO frames (id, job_id) VALUES ('f1', '{0}');"
                       "INSERT INTO articles (id, job_id) VALUES ('a1', '{0}');"
                       "INSERT INTO article_revisions (article_id, doc_json) VALUES ('a1', '{{}}');"
                       "INSERT INTO scheduled_posts (id, job_id, target_id, target_name, "
                       "target_kind, title, run_at, mode, status, created_at, updated_at) "
                       "VALUES ('p1', '{0}', 't', 'Site', 'website', 'T', 1, 'local', 'pending', "
                       "1, 1);",
                       id));
  ASSERT_TRUE(queue_.delete_job(id));
  // Counting whole tables works because this test's database holds no other job's rows.
  for (std::string_view table : {"transcript_segments", "frames", "articles", "article_revisions"})
    EXPECT_EQ(query_int(pool_, fmt::format("SELECT COUNT(*) AS n FROM {}", table)), 0) << table;
  EXPECT_EQ(query_int(pool_, "SELECT COUNT(*) AS n FROM scheduled_posts"), 1);

  // A folder that is already gone does not make the delete fail.
  const std::string no_folder = add_job(JobStatus::paused);
  fs::remove_all(queue_.job_dir(no_folder));
  EXPECT_TRUE(queue_.delete_job(no_folder));
  EXPECT_FALSE(exists(no_folder));
}

TEST_F(QueueStepsTest, AJobClaimedBetweenReadAndDeleteKeepsRowAndFolder) {
  // Fires on the DELETE alone, so add_job's insert and update go through untouched.
  claim_when(pool_, "DELETE");
  const std::string id = add_job(JobStatus::queued);
  auto deleted = queue_.delete_job(id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().text(), "invalid state: cancel the job before deleting it");
  EXPECT_EQ(stored(id).status, JobStatus::running);
  // The folder is still whole, so nothing in it may be removed before the row's delete has
  // succeeded.
  EXPECT_TRUE(fs::exists(queue_.job_dir(id) / "article.json"));
}

// Only projects/<uuid> is ever removed: another id names no job, and a link
// in the folder's place goes without what it points to.
TEST_F(QueueStepsTest, DeleteRemovesNothingOutsideTheJobFolder) {
  // This is where "../x" would lead from the projects folder. In the same way ".." would be the
  // folder with the database, and an empty id the projects folder itself.
  write_file(dir_ / "x" / "keep.txt", "sentinel");
  for (std::string_view id : {"../x", "..", "", "x"}) {
    SCOPED_TRACE(id);
    auto deleted = queue_.delete_job(id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().text(), fmt::format("not found: job {}", id));
  }
  EXPECT_TRUE(fs::exists(dir_ / "x" / "keep.txt"));

  const std::string id = add_job(JobStatus::failed);
  // The real folder has to go first to free its name for the link.
  fs::remove_all(queue_.job_dir(id));
  fs::create_directory_symlink(dir_ / "x", queue_.job_dir(id));
  ASSERT_TRUE(queue_.delete_job(id));
  // Asks about the link itself; a plain exists would follow it to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(queue_.job_dir(id))));
  EXPECT_TRUE(fs::exists(dir_ / "x" / "keep.txt"));
}

}  // namespace
}  // namespace quillory::jobs
