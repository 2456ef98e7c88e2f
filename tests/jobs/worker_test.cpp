// The queue, the worker and progress reporting on a real database file.
#include "jobs/worker.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/settings.hpp"
#include "jobs/folder.hpp"
#include "jobs/queue.hpp"
#include "support/eventually.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/threads.hpp"
#include "util/log.hpp"
#include "util/uuid.hpp"

namespace quillory::jobs {

using records::AiMode;
using records::Job;
using records::job_status_name;
using records::JobOptions;
using records::JobStatus;
using records::Routing;
using records::SourceKind;
using records::Stage;

namespace {

using quillory::testing::eventually;
using quillory::testing::RecordingEventSink;
using quillory::testing::waits_on_futex;

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

// A scripted stage runner: records each call (with the job's stored
// progress at that moment) and answers from a per-stage script, success
// when nothing is scripted. A stage's action may write files or raise stop
// requests before answering.
class ScriptedRunner final : public StageRunner {
 public:
  using Action = std::function<std::expected<void, StageError>(StageContext&)>;

  // Reads the job's row afresh instead of using ctx.job, so the recorded progress is what the
  // worker had stored before this stage; -1.0 stands for a failed read.
  std::expected<void, StageError> run_stage(StageContext& ctx) override {
    auto job = db::fetch_job(ctx.db, ctx.job.id);
    calls.push_back({ctx.stage, job ? job->progress : -1.0});
    // Indexing the map creates an empty script for a stage without one, which then takes the
    // default path of success.
    auto& script = scripts[ctx.stage];
    if (script.empty()) return write_output(ctx);
    // Copied out first, because pop_front destroys the element.
    Action next = script.front();
    // The last action stays and answers every further call. With one action a stage gives the same
    // kind of answer on each retry; with two, the first call gets the first and all later calls
    // the second.
    if (script.size() > 1) script.pop_front();
    return next(ctx);
  }

  // Noting the number of calls so far lets a test see that no stage ran after the end was
  // reported.
  void job_run_ended(const Job& job) override { ended.push_back({job.id, calls.size()}); }

  // A successful stage leaves its output file, as a real one would.
  static std::expected<void, StageError> write_output(StageContext& ctx) {
    // A stage without an output file writes nothing and just succeeds.
    if (auto file = stage_output_file(ctx.stage)) write_file(ctx.job_dir / *file, "x");
    return {};
  }

  struct Call {
    Stage stage;
    double stored_progress;
  };
  std::vector<Call> calls;
  std::map<Stage, std::deque<Action>> scripts;
  // Each job_run_ended: the job, and how many stage calls came before it.
  std::vector<std::pair<std::string, size_t>> ended;

  // Lists stages in the order they were called, so a retried stage appears once per attempt.
  std::vector<Stage> stages_run() const {
    std::vector<Stage> out;
    for (auto& c : calls) out.push_back(c.stage);
    return out;
  }
};

// Drives a real queue and database with a scripted runner and a fake clock. Members are
// initialized in the order of their declaration: open() uses dir_ and clock_, so both have to stay
// above pool_.
class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest()
      : clock_(std::make_shared<util::FakeClock>()),
        pool_(open()),
        sink_(std::make_shared<RecordingEventSink>()),
        queue_(pool_, dir_ / "projects", sink_) {}

  db::Pool open() {
    db::DatabaseOptions options;
    options.clock = clock_;
    auto pool = db::open_database(dir_ / "quillory.db", options);
    EXPECT_TRUE(pool) << pool.error().text();
    return *pool;
  }

  Job enqueue(std::string source, JobOptions options = {}) {
    auto job = queue_.enqueue_job({std::move(source), options});
    EXPECT_TRUE(job) << job.error().text();
    return *job;
  }

  // Any bytes will do, as the scripted runner does not read the video. Every call returns the same
  // path, so several jobs may share one source.
  std::filesystem::path local_video() {
    auto path = dir_ / "talk.mp4";
    write_file(path, "not really a video");
    return path;
  }

  // Runs the worker until every queued job is handled.
  void run_until_idle() {
    // Claims and runs jobs on the test's own thread instead of calling Worker::run, so it returns
    // once nothing is queued. A failed ASSERT leaves this helper only; the calling test goes on.
    Worker worker(queue_, runner_, RetryPolicy{}, *clock_);
    std::stop_source stop;
    for (;;) {
      auto claimed = db::claim_next_job(pool_);
      ASSERT_TRUE(claimed);
      // Two layers: the outer value says the claim itself worked, the inner one is empty when no
      // job is queued.
      if (!*claimed) break;
      // The claim is made directly on the database, so the change to running is announced here;
      // tests that count status events rely on it.
      sink_->status_changed({(*claimed)->id, (*claimed)->status, (*claimed)->error});
      auto ran = worker.run_job(**claimed, stop.get_token());
      ASSERT_TRUE(ran) << ran.error().text();
    }
  }

  // Dereferences without a check, so the job must exist.
  Job stored(const std::string& id) { return *db::fetch_job(pool_, id); }

  TempDir dir_;
  std::shared_ptr<util::FakeClock> clock_;
  db::Pool pool_;
  std::shared_ptr<RecordingEventSink> sink_;
  JobQueue queue_;
  ScriptedRunner runner_;
};

TEST_F(WorkerTest, EnqueueStoresATrimmedQueuedJobAndWakesTheWorker) {
  JobOptions options;
  options.ai_mode = AiMode::hybrid;
  Job job = enqueue("  https://www.youtube.com/watch?v=abc \t", options);
  EXPECT_TRUE(util::is_uuid(job.id));
  // Position 14 of a UUID's text is its version digit (8 + 1 + 4 + 1 characters come before it),
  // so this asks for a random, version 4 id.
  EXPECT_EQ(job.id[14], '4');
  Job row = stored(job.id);
  EXPECT_EQ(row.source_url, "https://www.youtube.com/watch?v=abc");
  EXPECT_EQ(row.source_kind, SourceKind::youtube);
  EXPECT_EQ(row.status, JobStatus::queued);
  EXPECT_EQ(row.created_at, row.updated_at);
  // Equal to the millisecond because the fake clock stands still until a test moves it.
  EXPECT_EQ(row.created_at, util::now_ms(*clock_));
  // Hybrid mode splits the work: transcribing and describing frames stay local, while the three
  // text steps go to the cloud.
  EXPECT_EQ(row.routing, (Routing{{"describe_frames", "local"},
                                  {"outline", "cloud"},
                                  {"segment", "cloud"},
                                  {"transcribe", "local"},
                                  {"write", "cloud"}}));
  EXPECT_EQ(sink_->of<JobStatusChanged>(),
            (std::vector<JobStatusChanged>{{job.id, JobStatus::queued, std::nullopt}}));
  std::stop_source stop;
  EXPECT_TRUE(queue_.wait_for_wake(stop.get_token()));  // pending, so no wait
}

// A path typed relative to the folder the job was started from is stored
// absolute, so a retry from anywhere else still finds the file.
TEST_F(WorkerTest, RelativeFilePathsAreStoredAbsolute) {
  // Resolved in full, since the temp folder may lie behind a symbolic link and the working
  // directory is reported with links resolved.
  const std::filesystem::path video = std::filesystem::canonical(local_video());
  // The working directory belongs to the whole process, so it is put back before the first ASSERT;
  // an early return would leave later tests in a folder that is about to be deleted.
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::vector<Job> jobs;
  for (std::string typed : {"talk.mp4", "./talk.mp4", " ./sub/../talk.mp4 "}) {
    // The folder has to exist for "./sub/../talk.mp4" to name a real file. The stored path has
    // neither the detour nor the blanks around it.
    std::filesystem::create_directories(dir_ / "sub");
    auto job = queue_.enqueue_job({typed, {}});
    // A failure is skipped here and shows up in the count below, after the working directory has
    // been restored.
    if (job) jobs.push_back(*job);
  }
  std::filesystem::current_path(home);
  ASSERT_EQ(jobs.size(), 3u);
  for (const Job& job : jobs) {
    EXPECT_EQ(job.source_url, video.string());
    EXPECT_EQ(stored(job.id).source_url, video.string());
    EXPECT_EQ(job.source_kind, SourceKind::file);
  }
}

TEST_F(WorkerTest, BadSourcesStoreNothing) {
  std::filesystem::create_directories(dir_ / "a folder");
  // There are two kinds of refusal: this sentence for input that is taken neither as a link nor as
  // a file path, and no_file for a path where nothing exists.
  const std::string bad = "enter an http(s) video URL or the path of a local video file";
  auto no_file = [](const std::string& path) {
    return "There is no file at " + path + ". Check the path, or enter an http(s) video URL.";
  };
  const std::string missing = (dir_ / "missing.mp4").string();
  const std::pair<std::string, std::string> cases[] = {
      {"", bad},
      {"   ", bad},
      {(dir_ / "a folder").string(), bad},
      {"HTTPS://example.com/v.mp4", bad},
      {"ftp://x/y", bad},
      {"www.youtube.com/x", bad},
      {"PDF", bad},
      {missing, no_file(missing)},
      {" talk.mp4 ", no_file("talk.mp4")},
      {(dir_ / "gone" / "talk").string(), no_file((dir_ / "gone" / "talk").string())},
  };
  for (const auto& [source, sentence] : cases) {
    SCOPED_TRACE(source);
    auto job = queue_.enqueue_job({source, {}});
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error(), AppError::invalid_input(sentence));
  }
  EXPECT_TRUE(db::fetch_jobs(pool_)->empty());
  EXPECT_TRUE(sink_->events().empty());
  std::stop_source stop;
  // Requested in advance so that the wait returns at once instead of blocking when no wake-up is
  // pending.
  stop.request_stop();
  EXPECT_FALSE(queue_.wait_for_wake(stop.get_token()));  // nothing pending
}

TEST_F(WorkerTest, EnqueueCleansOptions) {
  JobOptions options;
  options.focus_keyword = "  best \t  budget   laptops  ";
  options.screenshot_prompt = std::string(450, 'e');
  // Shows that trimming comes before the cut at 2000 characters: 1990 a's and 10 b's remain.
  // Cutting first would count the two leading blanks and leave just 8 b's.
  options.extra_instructions = "  " + std::string(1990, 'a') + std::string(20, 'b') + "  ";
  Job job = enqueue("http://", options);  // "http://" alone counts as a link
  Job row = stored(job.id);
  // Inner runs of blanks and tabs shrink to one space, and the ends are trimmed.
  EXPECT_EQ(row.options.focus_keyword, "best budget laptops");
  EXPECT_EQ(row.options.screenshot_prompt, std::string(400, 'e'));
  EXPECT_EQ(row.options.extra_instructions, std::string(1990, 'a') + std::string(10, 'b'));
  // Text that is blank after trimming is stored as no value, not as an empty string.
  EXPECT_EQ(normalize_job_options({.focus_keyword = "   "}).focus_keyword, std::nullopt);
  // Characters, not bytes.
  EXPECT_EQ(
      normalize_job_options({.focus_keyword = std::string(120, 'a') + "é"}).focus_keyword->size(),
      100u);
  // 99 letters and two accented ones make 101 characters, so one is dropped. The result has 100
  // characters but 101 bytes; a cut after 100 bytes would split the accented letter.
  auto accented = normalize_job_options({.focus_keyword = std::string(99, 'a') + "éé"});
  EXPECT_EQ(*accented.focus_keyword, std::string(99, 'a') + "é");
}

TEST_F(WorkerTest, LinkJobSkipsVideoStagesAndFinishes) {
  Job job = enqueue("https://vimeo.com/123");
  auto dir = queue_.job_dir(job.id);
  // Put there by hand, as this job skips the audio stage, so that the clean-up at the end has
  // files to remove.
  write_file(dir / "video.mp4", "v");
  write_file(dir / "audio.wav", "a");
  run_until_idle();
  // Ten of the 14 stages run: audio is skipped before transcribe, and three more between
  // transcribe and topics.
  EXPECT_EQ(runner_.stages_run(),
            (std::vector<Stage>{Stage::probe, Stage::download, Stage::subtitles, Stage::transcribe,
                                Stage::topics, Stage::outline, Stage::frame_matching, Stage::write,
                                Stage::illustrate, Stage::assemble}));
  // Progress stored after the skipped audio stage, and after the skipped frame stages.
  EXPECT_DOUBLE_EQ(runner_.calls[3].stored_progress, 4.0 / 14);
  // Skipped stages count as finished: transcribe starts at 4/14 with three stages run and one
  // skipped, topics at 8/14 with transcribe and three more skipped ones added.
  EXPECT_DOUBLE_EQ(runner_.calls[4].stored_progress, 8.0 / 14);
  Job row = stored(job.id);
  EXPECT_EQ(row.status, JobStatus::done);
  EXPECT_EQ(row.stage, std::nullopt);
  EXPECT_DOUBLE_EQ(row.progress, 1.0);
  for (Stage s : runner_.stages_run())
    EXPECT_TRUE(std::filesystem::exists(stage_marker_path(dir, s)));
  // Once the job is done the source files are removed, unless the setting used in the next test
  // keeps them.
  EXPECT_FALSE(std::filesystem::exists(dir / "video.mp4"));
  EXPECT_FALSE(std::filesystem::exists(dir / "audio.wav"));

  auto statuses = sink_->of<JobStatusChanged>();
  // Queued by the enqueue, running by run_until_idle, done by the worker.
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[1].status, JobStatus::running);
  EXPECT_EQ(statuses[2], (JobStatusChanged{job.id, JobStatus::done, std::nullopt}));
  auto stages = sink_->of<JobStageChanged>();
  // One event for each of the ten stages run and a last one with no stage, which says that the job
  // has left its stages.
  ASSERT_EQ(stages.size(), 11u);
  EXPECT_EQ(stages.back().stage, std::nullopt);
}

TEST_F(WorkerTest, KeepSourceVideoKeepsTheFiles) {
  ASSERT_TRUE(db::write_setting(pool_, db::kKeepSourceVideoKey, "true"));
  Job job = enqueue(local_video().string());
  run_until_idle();
  // Both files are outputs the scripted runner wrote for its stages, and they are still there
  // after the job is done.
  EXPECT_TRUE(std::filesystem::exists(queue_.job_dir(job.id) / "video.mp4"));
  EXPECT_TRUE(std::filesystem::exists(queue_.job_dir(job.id) / "audio.wav"));
  // A local file uses the video, so nothing is skipped and all 14 stages run.
  EXPECT_EQ(runner_.calls.size(), 14u);
}

TEST_F(WorkerTest, RetryableThreeTimesFailsWithTheThirdText) {
  Job job = enqueue(local_video().string());
  int n = 0;
  // This single action answers every attempt, and n numbers the texts, so the stored error shows
  // which attempt it came from.
  runner_.scripts[Stage::transcribe] = {[&](StageContext&) -> std::expected<void, StageError> {
    return std::unexpected(StageError::retryable("busy " + std::to_string(++n)));
  }};
  util::LogCapture logs;
  run_until_idle();
  Job row = stored(job.id);
  EXPECT_EQ(row.status, JobStatus::failed);
  EXPECT_EQ(row.error, "busy 3");
  EXPECT_EQ(row.stage, Stage::transcribe);
  // The wait doubles from 2 s to 4 s, and the third failure ends the job without another. The fake
  // clock records the sleeps, so the test does not spend that time.
  EXPECT_EQ(clock_->sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 4s}));
  std::vector<std::string> warnings;
  for (const auto& line : logs.lines()) {
    // Keeps the worker's own lines, so messages from other parts cannot upset the comparison.
    if (line.target == "quillory_lib::jobs::worker") warnings.push_back(line.message);
  }
  // Two warnings for three failures: one is logged before each new attempt, while the last text
  // goes into the job's error.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "job " + job.id + " stage transcribe failed (attempt 1): busy 1",
                          "job " + job.id + " stage transcribe failed (attempt 2): busy 2"}));
  // While it waits, the job's progress says why and for how long.
  std::vector<std::string> told;
  for (const auto& event : sink_->of<jobs::JobProgress>())
    if (event.message) told.push_back(*event.message);
  // The attempt named is the one to come: after the first failure the text says 2 of 3.
  EXPECT_EQ(told, (std::vector<std::string>{"busy 1. Trying again in 2 s (attempt 2 of 3).",
                                            "busy 2. Trying again in 4 s (attempt 3 of 3)."}));
}

TEST_F(WorkerTest, AnErrorThatAsksForOneMoreRunFailsAfterTheSecond) {
  Job job = enqueue(local_video().string());
  int n = 0;
  runner_.scripts[Stage::transcribe] = {[&](StageContext&) -> std::expected<void, StageError> {
    // This kind of error allows one rerun, whatever more the policy would grant: two runs with a
    // single 2 s wait between them.
    return std::unexpected(StageError::retryable_once("unusable " + std::to_string(++n)));
  }};
  run_until_idle();
  Job row = stored(job.id);
  EXPECT_EQ(row.status, JobStatus::failed);
  EXPECT_EQ(row.error, "unusable 2");
  EXPECT_EQ(clock_->sleeps(), (std::vector<std::chrono::nanoseconds>{2s}));
}

TEST_F(WorkerTest, CancelDuringARetryWaitCancels) {
  Job job = enqueue(local_video().string());
  runner_.scripts[Stage::audio] = {[&](StageContext& ctx) -> std::expected<void, StageError> {
    // The request is already up when the retryable error comes back, so the job ends cancelled
    // instead of running the stage again.
    ctx.control->request_cancel();
    return std::unexpected(StageError::retryable("later"));
  }};
  run_until_idle();
  EXPECT_EQ(stored(job.id).status, JobStatus::cancelled);
  // The control is cleared when the run ends; a request left standing would stop the job's next
  // run too.
  EXPECT_EQ(queue_.job_control(job.id)->value(), JobControl::kNone);
}

TEST_F(WorkerTest, InterruptedEndsPausedOrCancelledByTheRequest) {
  Job paused = enqueue(local_video().string());
  runner_.scripts[Stage::scenes] = {[&](StageContext& ctx) -> std::expected<void, StageError> {
    // The stage reports only that it was interrupted; the request on the control decides between
    // paused and cancelled.
    ctx.control->request_pause();
    return std::unexpected(StageError::interrupted());
  }};
  run_until_idle();
  EXPECT_EQ(stored(paused.id).status, JobStatus::paused);

  // The first job is paused and so is not claimed again; this second round handles the new job
  // alone.
  Job cancelled = enqueue(local_video().string());
  runner_.scripts[Stage::scenes] = {[](StageContext&) -> std::expected<void, StageError> {
    return std::unexpected(StageError::interrupted());  // no request: counts as cancel
  }};
  run_until_idle();
  EXPECT_EQ(stored(cancelled.id).status, JobStatus::cancelled);
}

// Whatever ends a run of a job's stages, the runner hears of it once, after
// the last stage it ran, so work it started ahead for the job can stop.
TEST_F(WorkerTest, TheRunnerHearsOnceOfEveryEndOfAJobsRun) {
  using Action = ScriptedRunner::Action;
  const Action pause = [](StageContext& ctx) -> std::expected<void, StageError> {
    ctx.control->request_pause();
    return std::unexpected(StageError::interrupted());
  };
  const Action cancel = [](StageContext& ctx) -> std::expected<void, StageError> {
    ctx.control->request_cancel();
    return std::unexpected(StageError::interrupted());
  };
  const Action fail = [](StageContext&) -> std::expected<void, StageError> {
    return std::unexpected(StageError::permanent("no"));
  };
  struct Case {
    std::optional<Action> transcribe;  // none: every stage succeeds
    JobStatus status;
  };
  // One row for each way a run can end: success, pause, cancel and failure. The permanent error
  // keeps retries out of the failing case.
  for (const Case& c : std::vector<Case>{{std::nullopt, JobStatus::done},
                                         {pause, JobStatus::paused},
                                         {cancel, JobStatus::cancelled},
                                         {fail, JobStatus::failed}}) {
    SCOPED_TRACE(job_status_name(c.status));
    // Cleared for each case, so that the number of calls and the reported ends belong to this one
    // job.
    runner_.calls.clear();
    runner_.ended.clear();
    runner_.scripts.clear();
    if (c.transcribe) runner_.scripts[Stage::transcribe] = {*c.transcribe};
    Job job = enqueue(local_video().string());
    run_until_idle();
    EXPECT_EQ(stored(job.id).status, c.status);
    // A single entry means the end was reported once, and the count equal to all calls means no
    // stage ran after it.
    EXPECT_EQ(runner_.ended,
              (std::vector<std::pair<std::string, size_t>>{{job.id, runner_.calls.size()}}));
  }
}

TEST_F(WorkerTest, PauseBeforeAStageAndResumeAtTheFirstUnfinishedStage) {
  Job job = enqueue(local_video().string());
  runner_.scripts[Stage::audio] = {[&](StageContext& ctx) -> std::expected<void, StageError> {
    // The stage itself succeeds, so it gets its marker, and the pause takes effect at the boundary
    // after it.
    queue_.job_control(ctx.job.id)->request_pause();  // seen before the next stage
    return ScriptedRunner::write_output(ctx);
  }};
  run_until_idle();
  EXPECT_EQ(stored(job.id).status, JobStatus::paused);
  EXPECT_EQ(runner_.stages_run().back(), Stage::audio);

  runner_.calls.clear();
  runner_.scripts.clear();
  ASSERT_TRUE(queue_.set_status(job.id, JobStatus::queued));
  run_until_idle();
  // The finished stages are recognized by their markers, so the second run begins after audio
  // instead of at probe.
  EXPECT_EQ(runner_.stages_run().front(), Stage::transcribe);
  EXPECT_EQ(stored(job.id).status, JobStatus::done);
}

TEST_F(WorkerTest, StopRequestRaisedRightAfterTheClaimIsKept) {
  Job job = enqueue(local_video().string());
  // Claimed by hand to open the gap between the claim and run_job, in which a command can already
  // see the job as running.
  auto claimed = db::claim_next_job(pool_);
  ASSERT_TRUE(claimed && *claimed);
  queue_.job_control(job.id)->request_cancel();  // the command sees `running`
  Worker worker(queue_, runner_, RetryPolicy{}, *clock_);
  std::stop_source stop;
  ASSERT_TRUE(worker.run_job(**claimed, stop.get_token()));
  // run_job must not reset the control when it starts. The request is honoured before the first
  // stage, so the runner is not called at all.
  EXPECT_TRUE(runner_.calls.empty());
  EXPECT_EQ(stored(job.id).status, JobStatus::cancelled);
}

// A pause or cancel that finds the job running (the worker claimed it after
// the command read it `queued`) never stores over `running`: the worker
// stops at the next stage boundary and stores the status itself.
TEST_F(WorkerTest, PauseOrCancelOfAClaimedJobStopsItAtTheNextStageBoundary) {
  for (JobStatus wanted : {JobStatus::paused, JobStatus::cancelled}) {
    SCOPED_TRACE(job_status_name(wanted));
    // Cleared so that the last stage seen below belongs to this round's job.
    runner_.calls.clear();
    Job job = enqueue(local_video().string());
    std::optional<Job> answered;
    // Changing the status from inside a stage guarantees that the job is running at that moment.
    runner_.scripts[Stage::audio] = {[&](StageContext& ctx) -> std::expected<void, StageError> {
      auto changed = queue_.set_status(ctx.job.id, wanted);
      // Carried out of the lambda and checked later, since an ASSERT cannot be used in a function
      // that returns a value.
      if (changed) answered = *changed;
      return ScriptedRunner::write_output(ctx);
    }};
    run_until_idle();
    ASSERT_TRUE(answered);
    // The command is answered with the job as it still is; the wanted status is stored later by
    // the worker.
    EXPECT_EQ(answered->status, JobStatus::running);
    EXPECT_EQ(runner_.stages_run().back(), Stage::audio);
    EXPECT_EQ(stored(job.id).status, wanted);
    EXPECT_EQ(queue_.job_control(job.id)->value(), JobControl::kNone);
    // Only the worker's change is announced.
    std::vector<JobStatus> announced;
    for (const auto& e : sink_->of<JobStatusChanged>())
      if (e.job_id == job.id) announced.push_back(e.status);
    EXPECT_EQ(announced, (std::vector<JobStatus>{JobStatus::queued, JobStatus::running, wanted}));
  }
}

TEST_F(WorkerTest, InternalErrorFailsTheJobInsteadOfLeavingItRunning) {
  Job job = enqueue(local_video().string());
  // A file where the job folder's ".stages" should go makes the worker's own
  // file step fail.
  write_file(queue_.job_dir(job.id) / ".stages", "in the way");
  // Uses the worker's real loop on a thread of its own, so the test has to wait for the stored
  // status instead of a return value.
  Worker worker(queue_, runner_, RetryPolicy{}, *clock_);
  std::stop_source stop;
  std::jthread thread([&] { worker.run(stop.get_token()); });
  EXPECT_TRUE(eventually([&] { return stored(job.id).status == JobStatus::failed; }));
  // The worker listens to this stop source and not to the jthread's own token, so without this
  // request the join would not return.
  stop.request_stop();
  thread.join();
  Job row = stored(job.id);
  EXPECT_EQ(row.status, JobStatus::failed);
  ASSERT_TRUE(row.error);
  // Only the start is compared, because the rest is the text of the underlying error.
  EXPECT_TRUE(row.error->starts_with("internal error: ")) << *row.error;
}

// An exception escaping a stage (memory running out, a library's throw)
// fails that job with a sentence, without retries; the worker goes on.
TEST_F(WorkerTest, AStageThatThrowsFailsItsJobAndTheWorkerGoesOn) {
  struct Case {
    std::function<void()> thrower;
    std::string error;
  };
  // The three rows are an out-of-memory exception with its own sentence, a standard exception
  // whose text is passed on, and a thrown value that carries no text.
  for (const auto& c : std::to_array<Case>({
           {[] { throw std::bad_alloc(); }, "not enough memory for this stage"},
           {[] { throw std::runtime_error("boom"); }, "unexpected error: boom"},
           {[] { throw 7; }, "unexpected error"},
       })) {
    SCOPED_TRACE(c.error);
    runner_.calls.clear();
    Job bad = enqueue(local_video().string());
    Job good = enqueue(local_video().string());
    // The first action meets the bad job, which was queued first, and the second one meets the
    // good job.
    runner_.scripts[Stage::outline] = {
        [&](StageContext&) -> std::expected<void, StageError> {
          c.thrower();
          return {};
        },
        [](StageContext& ctx) { return ScriptedRunner::write_output(ctx); }};
    run_until_idle();
    EXPECT_EQ(stored(bad.id).status, JobStatus::failed);
    EXPECT_EQ(stored(bad.id).error, c.error);
    EXPECT_EQ(stored(good.id).status, JobStatus::done);
    // Two calls for two jobs, so the throwing stage was not run again.
    EXPECT_EQ(std::ranges::count(runner_.stages_run(), Stage::outline), 2);  // no retry
    runner_.scripts.clear();
  }
}

// The program's end stops a job at the stage boundary: however the running
// stage ends then, no next stage starts and the job goes back to the queue
// (with its event), to resume at that stage; a pause the user asked for wins.
TEST_F(WorkerTest, TheProgramsEndPutsTheRunningJobBack) {
  using Action = ScriptedRunner::Action;
  struct Case {
    std::string name;
    Action action;  // raises the end, through the queue or the worker's stop
    JobStatus status;
  };
  // The actions in the table capture these two by reference, and the loop below gives them new
  // values, so each action works on its own case's queue and stop source.
  std::stop_source stop;
  JobQueue* queue = nullptr;
  const auto cases = std::to_array<Case>({
      {"interrupted",
       [&](StageContext&) -> std::expected<void, StageError> {
         queue->end_running_jobs();
         return std::unexpected(StageError::interrupted());
       },
       JobStatus::queued},
      {"a failure meanwhile",
       [&](StageContext& ctx) -> std::expected<void, StageError> {
         queue->end_running_jobs();
         // Ending the running jobs also reaches a stage that is waiting: both the control and its
         // cancel token report the stop.
         EXPECT_TRUE(ctx.control->stop_requested());
         EXPECT_TRUE(ctx.control->cancel_token().cancelled());
         // Even a permanent error does not fail the job once the end has been raised, since the
         // end may be what caused it.
         return std::unexpected(StageError::permanent("server gone"));
       },
       JobStatus::queued},
      {"the worker stopped",
       [&](StageContext& ctx) {
         stop.request_stop();
         // Here the stage succeeds, and the worker still starts no further one.
         return ScriptedRunner::write_output(ctx);
       },
       JobStatus::queued},
      {"paused by the user",
       [&](StageContext& ctx) -> std::expected<void, StageError> {
         // The pause is raised first and must survive the end that follows.
         ctx.control->request_pause();
         queue->end_running_jobs();
         return std::unexpected(StageError::interrupted());
       },
       JobStatus::paused},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A stop source cannot be reset after a request, so every case needs a new one.
    stop = std::stop_source();
    // A queue for each case, so an end raised on one does not carry over to the next.
    JobQueue own(pool_, dir_ / "projects", sink_);
    queue = &own;
    auto job = own.enqueue_job({local_video().string(), {}});
    ASSERT_TRUE(job);
    ScriptedRunner runner;
    runner.scripts[Stage::audio] = {c.action};
    auto claimed = db::claim_next_job(pool_);
    ASSERT_TRUE(claimed && *claimed);
    Worker worker(own, runner, RetryPolicy{}, *clock_);
    ASSERT_TRUE(worker.run_job(**claimed, stop.get_token()));
    EXPECT_EQ(runner.stages_run().back(), Stage::audio);
    Job row = stored(job->id);
    EXPECT_EQ(row.status, c.status);
    // The stage stays stored, which shows where the run stopped.
    EXPECT_EQ(row.stage, Stage::audio);
    EXPECT_EQ(row.error, std::nullopt);
    EXPECT_EQ(sink_->of<JobStatusChanged>().back().status, c.status);
    // The fake clock recorded no sleep: once the end is raised, the worker does not wait for a
    // retry.
    EXPECT_TRUE(clock_->sleeps().empty());
    // Out of the way of the next case's claim.
    ASSERT_TRUE(db::set_job_status_guarded(pool_, job->id, JobStatus::cancelled, std::nullopt));
  }
}

TEST_F(WorkerTest, WorkerRequeuesAtStartAndPicksUpNewJobsPromptly) {
  Job a = enqueue(local_video().string());
  Job b = enqueue(local_video().string());
  // Claimed without a worker to run them, both jobs stay running in the database, as they would
  // after a process had died.
  ASSERT_TRUE(db::claim_next_job(pool_));
  ASSERT_TRUE(db::claim_next_job(pool_));  // both left running by a "crash"
  util::LogCapture logs;
  Worker worker(queue_, runner_, RetryPolicy{}, *clock_);
  std::stop_source stop;
  // Atomic because the worker thread writes it while this thread reads it; it is 0 until that
  // thread has started.
  std::atomic<pid_t> worker_thread{0};
  std::jthread thread([&] {
    worker_thread = gettid();
    worker.run(stop.get_token());
  });
  // The worker stores the status on its own thread, so the check is repeated until it holds or
  // eventually gives up.
  auto wait_done = [&](const std::string& id) {
    return eventually([&] { return stored(id).status == JobStatus::done; });
  };
  EXPECT_TRUE(wait_done(a.id));
  EXPECT_TRUE(wait_done(b.id));
  // Idle now: the worker waits for a wake-up in the kernel; had it polled or
  // slept instead, it would never be found there, or the clock would have
  // seen the sleep.
  EXPECT_TRUE(eventually([&] { return waits_on_futex(worker_thread); }));
  EXPECT_TRUE(clock_->sleeps().empty());
  // Queued while the worker is idle, so it is the enqueue's wake-up that gets this job started.
  Job c = enqueue(local_video().string());
  EXPECT_TRUE(wait_done(c.id));
  stop.request_stop();
  thread.join();
  bool requeued = false;
  // Read after the join, when the worker can no longer add lines. The count of 2 is the two jobs
  // claimed above.
  for (const auto& line : logs.lines()) requeued |= line.message == "requeued 2 interrupted job(s)";
  EXPECT_TRUE(requeued);
}

TEST_F(WorkerTest, ReportProgressClampsAndThrottlesWrites) {
  Job job = enqueue(local_video().string());
  // The throttle counts from the creation of the context, so the first report does not write
  // straight away.
  StageContext ctx(job, queue_.job_dir(job.id), queue_.job_control(job.id), pool_, sink_,
                   Stage::transcribe, *clock_);
  report_progress(ctx, 0.5);  // within 250 ms of the context: event, no write
  EXPECT_DOUBLE_EQ(stored(job.id).progress, 0.0);
  clock_->advance(300ms);
  // 300 ms have passed, so this report is written. The fraction 1.5 is clamped to 1, and
  // transcribe has four stages before it, which gives (4 + 1) / 14.
  report_progress(ctx, 1.5, "done soon");
  // These come at the same instant as the write, so they send events but store nothing, and the
  // row stays at 5/14.
  for (double f : {0.1, 0.2, -0.2}) report_progress(ctx, f);
  EXPECT_DOUBLE_EQ(stored(job.id).progress, 5.0 / 14);
  auto events = sink_->of<JobProgress>();
  ASSERT_EQ(events.size(), 5u);
  // Half of the fifth stage: (4 + 0.5) / 14.
  EXPECT_DOUBLE_EQ(events[0].progress, 4.5 / 14);
  EXPECT_EQ(events[1], (JobProgress{job.id, Stage::transcribe, 5.0 / 14, "done soon"}));
  // The fraction -0.2 is clamped to 0, which leaves the stage's starting point, 4/14.
  EXPECT_DOUBLE_EQ(events[4].progress, 4.0 / 14);
  clock_->advance(250ms);
  StageContext last(job, queue_.job_dir(job.id), queue_.job_control(job.id), pool_, sink_,
                    Stage::assemble, *clock_);
  // Exactly 250 ms after the context was made is enough for a write. Assemble is the last stage,
  // so a full fraction gives (13 + 1) / 14 = 1.
  clock_->advance(250ms);
  report_progress(last, 1.0);
  EXPECT_DOUBLE_EQ(stored(job.id).progress, 1.0);
}

TEST(StageErrorFromAi, KindsAndSentences) {
  using ai::AiError;
  struct Case {
    AiError error;
    StageError::Kind kind;
    // Empty means the error sets no limit of its own on reruns.
    std::optional<uint32_t> most_reruns = std::nullopt;
  };
  // The length of the wait decides for a rate limit: 30 s, or none given, is worth another try,
  // while an hour is treated as permanent.
  for (const auto& c : std::vector<Case>{
           {AiError::auth("bad key"), StageError::Kind::permanent},
           {AiError::rate_limited(30s), StageError::Kind::retryable},
           {AiError::rejected("no"), StageError::Kind::permanent},
           {AiError::provider("HTTP 500: x"), StageError::Kind::retryable},
           {AiError::rate_limited(std::nullopt), StageError::Kind::retryable},
           // The router has already tried a network fault again.
           {AiError::rate_limited(3600s), StageError::Kind::permanent},
           {AiError::unreachable("down"), StageError::Kind::permanent},
           {AiError::stalled("silent"), StageError::Kind::permanent},
           {AiError::too_slow("past the deadline"), StageError::Kind::permanent},
           // The same model's answers will not mend on a third run.
           {AiError::bad_output("junk"), StageError::Kind::retryable, 1},
           {AiError::privacy("local only"), StageError::Kind::permanent},
           {AiError::other("No cloud AI provider is set up."), StageError::Kind::permanent},
       }) {
    SCOPED_TRACE(ai::fmt_ai_error(c.error));
    auto e = stage_error_from_ai(c.error);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.most_reruns(), c.most_reruns);
    EXPECT_EQ(e.text(), ai::ai_error_user_message(c.error));
  }
  // A short wait is not spelled out for the user; the long one is, with 3600 s turned into "1
  // hour".
  EXPECT_EQ(stage_error_from_ai(AiError::rate_limited(30s)).text(),
            "The AI provider is rate-limiting requests. Try again in a moment.");
  EXPECT_EQ(stage_error_from_ai(AiError::rate_limited(3600s)).text(),
            "The AI provider is rate-limiting requests and asks to wait 1 hour. Try again in 1 "
            "hour, or choose another provider under AI Models.");
}

// A stage killed with the whole process resumes at that stage on the next
// start, every earlier marker intact.
TEST(WorkerCrash, KilledMidStageResumesThere) {
  TempDir dir;
  const auto projects = dir / "projects";
  std::string job_id;
  {
    // This block closes the database before the fork, because an open SQLite connection must not
    // be carried into a child process.
    auto pool = db::open_database(dir / "quillory.db");
    ASSERT_TRUE(pool);
    JobQueue queue(*pool, projects, std::make_shared<RecordingEventSink>());
    write_file(dir / "v.mp4", "v");
    job_id = queue.enqueue_job({(dir / "v.mp4").string(), {}})->id;
  }
  // The two processes share no memory after the fork, so the child creates this file to say that
  // it has reached the stage.
  const auto started = dir / "transcribe-started";
  pid_t child = fork();
  if (child == 0) {
    auto pool = db::open_database(dir / "quillory.db");
    JobQueue queue(*pool, projects, std::make_shared<RecordingEventSink>());
    ScriptedRunner runner;
    runner.scripts[Stage::transcribe] = {[&](StageContext&) -> std::expected<void, StageError> {
      write_file(started, "");
      // pause() returns after a handled signal, hence the loop. The stage does not finish, so no
      // marker is written for it.
      for (;;) pause();  // killed here
    }};
    util::SystemClock clock;
    Worker worker(queue, runner, RetryPolicy{}, clock);
    std::stop_source stop;
    worker.run(stop.get_token());
    // Leaves without returning into the test framework, which would otherwise run the remaining
    // tests a second time in the child.
    _exit(0);
  }
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); }));
  // SIGKILL cannot be caught, so the child gets no chance to store a status or tidy up.
  kill(child, SIGKILL);
  // Waits until the process is really gone, and with it its locks on the database, before the file
  // is opened again.
  waitpid(child, nullptr, 0);

  auto pool = db::open_database(dir / "quillory.db");
  ASSERT_TRUE(pool);
  // The row still says running, as nobody was left to change it; the new worker has to put the job
  // back in the queue at its start.
  EXPECT_EQ(db::fetch_job(*pool, job_id)->status, JobStatus::running);
  JobQueue queue(*pool, projects, std::make_shared<RecordingEventSink>());
  ScriptedRunner runner;
  util::FakeClock clock;
  Worker worker(queue, runner, RetryPolicy{}, clock);
  std::stop_source stop;
  std::jthread thread([&] { worker.run(stop.get_token()); });
  EXPECT_TRUE(eventually([&] { return db::fetch_job(*pool, job_id)->status == JobStatus::done; }));
  stop.request_stop();
  thread.join();
  EXPECT_EQ(db::fetch_job(*pool, job_id)->status, JobStatus::done);
  ASSERT_FALSE(runner.calls.empty());
  // The first stage called is the one that was killed; the four before it were accepted from their
  // markers.
  EXPECT_EQ(runner.calls.front().stage, Stage::transcribe);
  for (Stage s : {Stage::probe, Stage::download, Stage::subtitles, Stage::audio})
    EXPECT_TRUE(std::filesystem::exists(stage_marker_path(projects / job_id, s)));
}

}  // namespace
}  // namespace quillory::jobs

namespace quillory::jobs {
namespace {

TEST(ToolCommand, MissingProgramIsPermanent) {
  testing::TempDir dir;
  sidecar::ProbeCache cache;
  // Both search folders point at the same empty temp folder, so the program cannot be found in
  // either.
  sidecar::SidecarFolders folders{dir.path(), dir.path()};
  auto path = tool_command(cache, folders, sidecar::Sidecar::ffmpeg);
  ASSERT_FALSE(path);
  // Trying again would not make the program appear, so the error is permanent and its text tells
  // the user what to do.
  EXPECT_EQ(path.error(),
            StageError::permanent("ffmpeg is missing from this installation. Reinstall Quillory to "
                                  "repair it."));
}

}  // namespace
}  // namespace quillory::jobs
