/*
 * Tests the job table from insertion through claiming, status changes, field updates and deletion.
 * Most tests insert queued jobs through the fixture, act through the db functions, then read the
 * row back to compare it with what the call promised. The fake clock makes updated_at exact, since
 * time moves only when a test moves it. Two groups go further: one has several threads claim from
 * the same pool, the others damage rows with raw SQL to see which faults fail a read, which read
 * as none and which are logged.
 */
#include "db/jobs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.hpp"
#include "util/log.hpp"

namespace quillory::db {
namespace {

using records::Job;
using records::JobStatus;
using testing::exec_sql;
using testing::make_job;

class JobsTest : public testing::DbTest {
 protected:
  // A failed read is recorded as a test failure and yields a default Job, so the calling test goes
  // on to its other checks.
  Job stored(const std::string& id) {
    auto job = fetch_job(pool_, id);
    EXPECT_TRUE(job.has_value()) << job.error().text();
    return job.value_or(Job{});
  }
};

TEST_F(JobsTest, AFreshDatabaseHasNoJobs) {
  EXPECT_TRUE(fetch_jobs(pool_).value().empty());
  // An empty queue is a successful result that holds no job, whereas fetching an unknown id below
  // is an error.
  EXPECT_EQ(claim_next_job(pool_).value(), std::nullopt);
  auto missing = fetch_job(pool_, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::not_found("job nope"));
}

TEST_F(JobsTest, AJobReadsBackAsItWasInserted) {
  // The fields set here differ from what make_job gives, so a column that is dropped or swapped on
  // the way in or out breaks the comparison of whole jobs below.
  Job job = make_job("4f0c3a8e-0000-4000-8000-000000000001", 1234);
  job.title = "A title";
  job.duration_ms = 90'000;
  job.stage = records::Stage::frame_understanding;
  job.progress = 0.25;
  job.error = "earlier: failure";
  job.prompt_version = "v7";
  job.options.brand_voice_avoid = {"synergy", "leverage"};
  job.options.target_words = 1800;
  job.updated_at = 5678;
  ASSERT_TRUE(insert_job(pool_, job).has_value());
  EXPECT_EQ(stored(job.id), job);

  auto duplicate = insert_job(pool_, job);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error(), AppError::internal("UNIQUE constraint failed: jobs.id"));
}

TEST_F(JobsTest, ListsNewestFirstAndClaimsOldestFirst) {
  add_job("first", 500);
  add_job("second", 500);  // same time, inserted later
  add_job("older", 100);
  std::vector<std::string> listed;
  const auto jobs_listed = fetch_jobs(pool_).value();
  for (const Job& j : jobs_listed) listed.push_back(j.id);
  // "first" and "second" share the time 500, so the order of insertion decides: the later one
  // counts as newer. Claiming must give exactly the reverse, which keeps the queue fair among jobs
  // of the same millisecond.
  EXPECT_EQ(listed, (std::vector<std::string>{"second", "first", "older"}));

  clock_->set_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(777'000)));
  std::vector<std::string> claimed;
  // Each claim turns one queued row into a running one, so the loop ends after three rounds with
  // an empty optional. A database error makes value() throw, so it cannot pass for an empty queue.
  while (auto job = claim_next_job(pool_).value()) {
    EXPECT_EQ(job->status, JobStatus::running);
    EXPECT_EQ(job->error, std::nullopt);
    EXPECT_EQ(job->updated_at, 777'000);
    claimed.push_back(job->id);
  }
  EXPECT_EQ(claimed, (std::vector<std::string>{"older", "first", "second"}));
}

// Every pair of the six statuses, against stored rows.
TEST_F(JobsTest, StatusChangesFollowTheTransitionTable) {
  // The keys serve both loops below as the list of statuses, so the final ones need their empty
  // sets too. The table allows 3 + 5 + 2 + 2 = 12 moves and the other 24 pairs must be refused,
  // among them each status to itself.
  const std::map<JobStatus, std::set<JobStatus>> allowed = {
      {JobStatus::queued, {JobStatus::running, JobStatus::paused, JobStatus::cancelled}},
      {JobStatus::running,
       {JobStatus::queued, JobStatus::paused, JobStatus::failed, JobStatus::done,
        JobStatus::cancelled}},
      {JobStatus::paused, {JobStatus::queued, JobStatus::cancelled}},
      {JobStatus::failed, {JobStatus::queued, JobStatus::cancelled}},
      {JobStatus::done, {}},
      {JobStatus::cancelled, {}},
  };
  int n = 0;
  for (const auto& [from, targets] : allowed) {
    for (const auto& [to, unused] : allowed) {
      const std::string from_name(records::job_status_name(from));
      const std::string to_name(records::job_status_name(to));
      SCOPED_TRACE(from_name + " -> " + to_name);
      // Each pair gets a new row that is inserted directly in its starting status. Reusing one row
      // would not work, since nothing leads out of done or cancelled.
      Job job = make_job("job-" + std::to_string(n++));
      job.status = from;
      // The old error tells the outcomes apart: an allowed move replaces or clears it, a refused
      // one leaves it in place.
      job.error = "old error";
      ASSERT_TRUE(insert_job(pool_, job).has_value());
      // The clock moves past the previous pair's time, so a stamp taken earlier does not match.
      clock_->advance(std::chrono::milliseconds(1));

      const std::optional<std::string> error =
          to == JobStatus::failed ? std::optional<std::string>("write: boom") : std::nullopt;
      auto changed = set_job_status_guarded(pool_, job.id, to, error);
      // job_transition_allowed and the guarded update are each held against the table, so the two
      // cannot drift apart unnoticed.
      EXPECT_EQ(job_transition_allowed(from, to), targets.contains(to));
      if (targets.contains(to)) {
        ASSERT_TRUE(changed.has_value()) << changed.error().text();
        EXPECT_EQ(changed->status, to);
        EXPECT_EQ(changed->error, error);  // any other status clears the error
        EXPECT_EQ(changed->updated_at, util::now_ms(*clock_));
        EXPECT_EQ(stored(job.id), *changed);
      } else {
        ASSERT_FALSE(changed.has_value());
        EXPECT_EQ(changed.error(),
                  AppError::invalid_state("job is " + from_name + ", cannot become " + to_name));
        // The whole row is compared, so a refused change may not touch updated_at or the error
        // either.
        EXPECT_EQ(stored(job.id), job);
      }
    }
  }
  // 6 x 6 pairs; a status missing from the table would lower the count.
  EXPECT_EQ(n, 36);
  auto missing = set_job_status_guarded(pool_, "nope", JobStatus::queued, std::nullopt);
  // An unknown id is reported as not found, not as a forbidden change.
  EXPECT_EQ(missing.error(), AppError::not_found("job nope"));
}

TEST_F(JobsTest, FourClaimersTakeEachQueuedJobExactlyOnce) {
  for (int i = 0; i < 50; ++i) add_job("job-" + std::to_string(i), 1000 + i);
  std::mutex mu;
  std::vector<std::string> claimed;
  std::vector<std::string> errors;
  {
    // The inner block ends the vector of threads, and a jthread joins when it is destroyed. The
    // checks after the block can therefore read both lists without the lock.
    std::vector<std::jthread> claimers;
    for (int t = 0; t < 4; ++t) {
      claimers.emplace_back([&] {
        while (true) {
          auto job = claim_next_job(pool_);
          // The lock is taken after the claim has returned, so the claims themselves can overlap.
          // It guards just the two lists.
          std::lock_guard lock(mu);
          if (!job) {
            errors.push_back(job.error().text());
            return;
          }
          // No job left ends this thread. Nothing puts jobs back during the test, so the queue
          // cannot fill again.
          if (!*job) return;
          claimed.push_back((*job)->id);
        }
      });
    }
  }
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(claimed.size(), 50u);
  std::set<std::string> unique(claimed.begin(), claimed.end());
  // 50 claims with 50 different ids mean that no job was missed and none was handed out twice.
  EXPECT_EQ(unique.size(), 50u);
}

TEST_F(JobsTest, RequeueRunningJobsKeepsStageProgressAndError) {
  for (const char* id : {"a", "b", "c"}) add_job(id);
  // The three jobs share one creation time, so claims follow insertion: "a", then "b". That is why
  // the loop can name the id it has just claimed. "c" stays queued and must not count in the 2
  // below.
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(claim_next_job(pool_).value().has_value());
    ASSERT_TRUE(set_job_stage(pool_, id, records::Stage::write).has_value());
    ASSERT_TRUE(set_job_progress(pool_, id, 0.4).has_value());
  }
  // A guarded move to a status other than failed clears the error, so SQL puts one on a running
  // row.
  exec_sql(pool_, "UPDATE jobs SET error = 'kept' WHERE id = 'a'");
  EXPECT_EQ(requeue_running_jobs(pool_).value(), 2);
  for (const char* id : {"a", "b"}) {
    SCOPED_TRACE(id);
    Job job = stored(id);
    EXPECT_EQ(job.status, JobStatus::queued);
    EXPECT_EQ(job.stage, records::Stage::write);
    EXPECT_EQ(job.progress, 0.4);
  }
  EXPECT_EQ(stored("a").error, "kept");
  // Both rows are queued again, so a second call finds nothing to do.
  EXPECT_EQ(requeue_running_jobs(pool_).value(), 0);
}

TEST_F(JobsTest, FieldUpdatesClampKeepAndStamp) {
  add_job("j");
  // The jobs are created at 1000, so the 42'000 checked near the end can come only from the
  // updates, while created_at has to stay as it was.
  clock_->set_now(std::chrono::system_clock::time_point(std::chrono::milliseconds(42'000)));
  ASSERT_TRUE(set_job_progress(pool_, "j", 1.7).has_value());
  EXPECT_EQ(stored("j").progress, 1.0);
  ASSERT_TRUE(set_job_progress(pool_, "j", -0.2).has_value());
  EXPECT_EQ(stored("j").progress, 0.0);
  // A fraction that is not finite stores 0 instead of failing on NOT NULL.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // Each round starts again from 0.5. Without that, the 0 left by the round before would hide a
    // write that did nothing. Positive infinity must give 0 as well, not the 1.0 that 1.7 is
    // clamped to.
    ASSERT_TRUE(set_job_progress(pool_, "j", 0.5).has_value());
    auto set = set_job_progress(pool_, "j", bad);
    ASSERT_TRUE(set.has_value()) << set.error().text();
    EXPECT_EQ(stored("j").progress, 0.0);
  }

  ASSERT_TRUE(set_job_source_info(pool_, "j", "Title", 5000).has_value());
  // A none for the duration keeps the stored 5000, unlike a none for the stage further down, which
  // clears it.
  ASSERT_TRUE(set_job_source_info(pool_, "j", "New title", std::nullopt).has_value());
  EXPECT_EQ(stored("j").title, "New title");
  EXPECT_EQ(stored("j").duration_ms, 5000);

  ASSERT_TRUE(set_job_stage(pool_, "j", records::Stage::assemble).has_value());
  EXPECT_EQ(stored("j").stage, records::Stage::assemble);
  ASSERT_TRUE(set_job_stage(pool_, "j", std::nullopt).has_value());
  EXPECT_EQ(stored("j").stage, std::nullopt);
  ASSERT_TRUE(set_job_prompt_version(pool_, "j", "2024-06").has_value());
  EXPECT_EQ(stored("j").prompt_version, "2024-06");
  EXPECT_EQ(stored("j").updated_at, 42'000);
  EXPECT_EQ(stored("j").created_at, 1000);

  // An id without a row is no error.
  EXPECT_TRUE(set_job_progress(pool_, "ghost", 0.5).has_value());
  EXPECT_TRUE(delete_job_row(pool_, "ghost").has_value());
  ASSERT_TRUE(delete_job_row(pool_, "j").has_value());
  EXPECT_EQ(fetch_job(pool_, "j").error(), AppError::not_found("job j"));
}

// Rows changed behind the program's back, one column at a time.
TEST_F(JobsTest, DamagedRowsFailToReadOrReadAsNone) {
  add_job("j");
  using records::SourceKind;
  using records::Stage;
  // The defaults for stage and kind are what an undamaged row holds, so a case states them only
  // where the damage changes them. They are compared only when `error` is none.
  struct Case {
    std::string_view what;
    std::string sql;
    std::optional<std::string> error;  // the message starts so; none: the row reads
    std::optional<Stage> stage = Stage::write;
    std::optional<SourceKind> kind = SourceKind::direct;
  };
  // An unknown status fails the read, while an unknown stage or source kind reads as none and the
  // rest of the job survives. After the options JSON a line break is accepted but other text is
  // not. The JSON messages stop before the column number, so the cases do not depend on the length
  // of the stored text.
  const std::vector<Case> cases = {
      {"unknown status", "UPDATE jobs SET status = 'Queued'", "bad status 'Queued'"},
      {"unknown stage", "UPDATE jobs SET stage = 'mixing'", std::nullopt, std::nullopt},
      {"unknown source kind", "UPDATE jobs SET source_kind = 'tiktok'", std::nullopt, Stage::write,
       std::nullopt},
      {"options with trailing text", "UPDATE jobs SET options_json = options_json || ' x'",
       "trailing characters at line 1 column "},
      {"options with a trailing line break",
       "UPDATE jobs SET options_json = options_json || char(13, 10)", std::nullopt},
      {"options without a required key", "UPDATE jobs SET options_json = '{}'",
       "missing field `ai_mode` at line 1 column "},
      {"routing with a number", "UPDATE jobs SET routing_json = '{\"write\":1}'",
       "invalid type: integer `1`, expected a string at line 1 column "},
      {"a time stored as text", "UPDATE jobs SET created_at = 'yesterday'",
       "column \"created_at\" holds TEXT where INTEGER was expected"},
  };
  // Resets each column that a case damages, so a new case that touches another column must add it
  // here. The options are read from the row once, before any damage, and go between SQL quotes as
  // they are, so their JSON must not contain a single quote.
  const std::string original =
      "UPDATE jobs SET status = 'queued', stage = 'write', source_kind = 'direct', options_json = "
      "'" +
      records::serialize_job_options(stored("j").options) +
      "', routing_json = '{}', created_at = 1000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row is repaired first, so that each case shows the effect of its own damage alone.
    exec_sql(pool_, original);
    exec_sql(pool_, c.sql);
    auto job = fetch_job(pool_, "j");
    if (!c.error) {
      ASSERT_TRUE(job.has_value()) << job.error().text();
      EXPECT_EQ(job->stage, c.stage);
      EXPECT_EQ(job->source_kind, c.kind);
      continue;
    }
    ASSERT_FALSE(job.has_value());
    EXPECT_EQ(job.error().kind(), AppError::Kind::internal);
    EXPECT_TRUE(job.error().message().starts_with(*c.error)) << job.error().message();
  }
}

// A claimed row that does not read would stay `running`, unseen and stuck.
TEST_F(JobsTest, AClaimedRowThatDoesNotReadFailsAndTheNextIsClaimed) {
  // The unreadable job is the older one, so the claim meets it first and has to get past it to
  // reach "good".
  add_job("bad", 100);
  add_job("good", 200);
  exec_sql(pool_, "UPDATE jobs SET options_json = '{}' WHERE id = 'bad'");
  // The capture starts before the claim and lasts to the end of the test, so the single line
  // expected below also rules out warnings from the later calls.
  util::LogCapture logs;
  auto claimed = claim_next_job(pool_);
  ASSERT_TRUE(claimed.has_value()) << claimed.error().text();
  ASSERT_TRUE(*claimed);
  EXPECT_EQ((*claimed)->id, "good");
  EXPECT_EQ((*claimed)->status, JobStatus::running);

  // "bad" has left the queue, otherwise it would be claimed and fail again on each call.
  EXPECT_EQ(claim_next_job(pool_).value(), std::nullopt);
  EXPECT_EQ(requeue_running_jobs(pool_).value(), 1);  // only "good" was left running
  // The row has to become readable before its status and error can be fetched as a Job. The
  // options of "good" fit because make_job gives both jobs the same ones.
  exec_sql(pool_, "UPDATE jobs SET options_json = '" +
                      records::serialize_job_options(stored("good").options) +
                      "' WHERE id = 'bad'");
  Job bad = stored("bad");
  EXPECT_EQ(bad.status, JobStatus::failed);
  ASSERT_TRUE(bad.error);
  EXPECT_TRUE(bad.error->starts_with("missing field `ai_mode` at line 1 column ")) << *bad.error;
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].target, "quillory_lib::db::jobs");
  EXPECT_EQ(logs.lines()[0].level, spdlog::level::warn);
  // The log line ends with the same text that was stored as the job's error.
  EXPECT_EQ(logs.lines()[0].message,
            "job bad failed: its stored record cannot be read: " + *bad.error);
}

// One damaged row must not hide every other job from the list.
TEST_F(JobsTest, TheListLeavesOutARowThatDoesNotReadWithAWarning) {
  add_job("good-1", 100);
  add_job("bad", 200);
  add_job("good-2", 300);
  exec_sql(pool_, "UPDATE jobs SET status = 'exploded' WHERE id = 'bad'");
  util::LogCapture logs;
  auto list = fetch_jobs(pool_);
  ASSERT_TRUE(list.has_value()) << list.error().text();
  std::vector<std::string> ids;
  for (const Job& j : *list) ids.push_back(j.id);
  // The job from time 200 is missing from the middle, and the others keep their order, newest
  // first.
  EXPECT_EQ(ids, (std::vector<std::string>{"good-2", "good-1"}));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].target, "quillory_lib::db::jobs");
  EXPECT_EQ(logs.lines()[0].level, spdlog::level::warn);
  EXPECT_EQ(logs.lines()[0].message, "job bad left out of the list: bad status 'exploded'");
}

}  // namespace
}  // namespace quillory::db
