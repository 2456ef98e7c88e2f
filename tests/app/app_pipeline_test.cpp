// Whole jobs through the program's own set-up: the real worker and stage
// bodies, real ffmpeg, ffprobe and yt-dlp, the stand-in speech server and
// the scripted model server (echo) as the default cloud provider. The host
// process (app_host) is the program; the tests start it, read the stage it
// announces and kill it there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ai/config.hpp"
#include "ai/settings_store.hpp"
#include "app/app_testing.hpp"
#include "app/services.hpp"
#include "db/articles.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/sqlite.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/folder.hpp"
#include "peers/scripted_model.hpp"
#include "pipeline/runner.hpp"
#include "platform/process.hpp"
#include "support/article_check.hpp"
#include "support/host_lines.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "support/threads.hpp"
#include "util/log.hpp"
#include "writing/article.hpp"

namespace quillory::app {
namespace app_pipeline_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quillory::testing::write_file;
using records::Stage;

const fs::path kHost = APP_HOST;
const fs::path kStandins = STANDIN_DIR;

// What a finished job left behind that a resumed run must reproduce.
struct Outcome {
  records::JobStatus status = records::JobStatus::queued;
  std::optional<std::string> error;
  std::optional<std::string> title;
  std::optional<std::string> prompt_version;
  std::string article_title;
  std::string doc_json;
  std::vector<std::string> revision_reasons;
  std::int64_t transcript_rows = 0;
  std::int64_t frame_rows = 0;
  bool operator==(const Outcome&) const = default;
};

class AppPipeline : public ::testing::Test {
 protected:
  AppPipeline() { testing::link_programs(bin_, kStandins); }

  // The scripted server as the default cloud provider, and a speech model
  // whose file is the stand-in's scenario.
  void set_up_models(json speech = json::object()) {
    testing::use_scripted_models(pool_, data_, server_.base_url(), std::move(speech));
  }

  // Through `queue` when given, else through a queue of the test's own.
  std::string enqueue(records::JobOptions options, jobs::JobQueue* queue = nullptr) {
    const fs::path video = dir_ / "talk.mp4";
    if (!fs::exists(video))
      fs::copy_file(quillory::testing::fixture_file("intake_cuts.mp4"), video);
    options.ai_mode = records::AiMode::cloud;
    jobs::JobQueue own(pool_, data_ / "projects",
                       std::make_shared<quillory::testing::RecordingEventSink>());
    auto job = (queue ? *queue : own).enqueue_job({video.string(), options});
    EXPECT_TRUE(job) << job.error().text();
    return job ? job->id : std::string();
  }

  // Runs the host to its end, or kills its process group the moment it
  // announces `kill_at`; the lines it printed.
  std::vector<std::string> run_host(std::optional<Stage> kill_at = std::nullopt) {
    std::optional<std::string> kill_line;
    if (kill_at) kill_line = "stage " + std::string(records::stage_name(*kill_at));
    return testing::run_host(kHost, data_, bin_, kill_line);
  }

  std::vector<Stage> marked(const std::string& job_id) const {
    std::vector<Stage> stages;
    for (std::size_t i = 0; i < records::kStageCount; ++i) {
      auto stage = static_cast<Stage>(i);
      if (fs::exists(jobs::stage_marker_path(data_ / "projects" / job_id, stage)))
        stages.push_back(stage);
    }
    return stages;
  }

  Outcome outcome(const std::string& job_id) {
    Outcome o;
    auto job = db::fetch_job(pool_, job_id);
    EXPECT_TRUE(job) << job.error().text();
    if (!job) return o;
    o = {job->status, job->error, job->title, job->prompt_version};
    auto c = pool_.acquire();
    for (auto [table, rows] : {std::pair{"transcript_segments", &o.transcript_rows},
                               std::pair{"frames", &o.frame_rows}}) {
      auto n = db::fetch_all(
          **c, fmt::format("SELECT count(*) AS n FROM {} WHERE job_id = ?1", table),
          [](db::Row& r) { return std::expected<std::int64_t, AppError>(r.integer("n")); }, job_id);
      EXPECT_TRUE(n) << n.error().text();
      *rows = n && !n->empty() ? n->front() : -1;
    }
    auto article = db::fetch_article_for_job(pool_, job_id);
    EXPECT_TRUE(article) << article.error().text();
    if (!article || !*article) return o;
    o.article_title = (*article)->title;
    // The same article in another job's folder differs only by the job's id.
    o.doc_json = (*article)->doc_json;
    for (auto at = o.doc_json.find(job_id); at != std::string::npos; at = o.doc_json.find(job_id))
      o.doc_json.replace(at, job_id.size(), "<job>");
    auto reasons = db::fetch_all(
        **c, "SELECT reason FROM article_revisions WHERE article_id = ?1 ORDER BY id",
        [](db::Row& r) { return std::expected<std::string, AppError>(r.text("reason")); },
        (*article)->id);
    EXPECT_TRUE(reasons) << reasons.error().text();
    o.revision_reasons = reasons.value_or(std::vector<std::string>{});
    auto articles = db::fetch_article_summaries(pool_);
    EXPECT_EQ(articles ? articles->size() : 0u, 1u);
    return o;
  }

  // Opens the set-up in this process, with keys in memory and no background
  // work beyond the worker.
  std::unique_ptr<AppServices> open_here(std::shared_ptr<const util::Clock> clock = nullptr) {
    auto opened = AppServices::open(
        {.data_dir = data_,
         .events = std::make_shared<quillory::testing::RecordingEventSink>(),
         .supervise_servers = false,
         .manage_models = false,
         .credentials = std::make_unique<quillory::testing::MemoryCredentialStore>(),
         .program_dir = bin_,
         .clock = std::move(clock)});
    EXPECT_TRUE(opened) << opened.error().error.text();
    return opened ? std::move(*opened) : nullptr;
  }

  // The job once it has left queued and running; none after the limit of a whole job.
  std::optional<records::Job> settled(const std::string& job_id) {
    std::optional<records::Job> job;
    testing::eventually(
        [&] {
          auto now = db::fetch_job(pool_, job_id);
          if (now && now->status != records::JobStatus::queued &&
              now->status != records::JobStatus::running)
            job = *now;
          return job.has_value();
        },
        quillory::testing::kJobWaitLimit);
    return job;
  }

  quillory::testing::TempDir dir_;
  fs::path data_ = dir_ / "data";
  fs::path bin_ = dir_ / "bin";
  peers::ScriptedModelServer server_;
  db::Pool pool_ = db::open_database(data_ / "quillory.db").value();
};

TEST_F(AppPipeline, AFastJobGoesFromItsVideoToAStoredArticle) {
  set_up_models();
  const std::string job_id = enqueue({.depth = records::Depth::fast});
  auto lines = run_host();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "job done ");
  EXPECT_EQ(quillory::testing::announced_stages(lines).size(), records::kStageCount);

  EXPECT_EQ(marked(job_id).size(), records::kStageCount);
  const Outcome done = outcome(job_id);
  EXPECT_EQ(done.status, records::JobStatus::done);
  EXPECT_FALSE(done.article_title.empty());
  EXPECT_EQ(done.title, done.article_title);
  EXPECT_EQ(done.prompt_version, writing::kPromptVersion);
  EXPECT_EQ(done.revision_reasons, std::vector<std::string>{"generated"});
  for (const char* file : {"video.mp4", "audio.wav"})
    EXPECT_FALSE(fs::exists(data_ / "projects" / job_id / file)) << file;
  EXPECT_EQ(server_.requests("fast_article").size(), 1u);
  EXPECT_TRUE(server_.requests("section").empty());
  EXPECT_EQ(quillory::testing::job_article_faults(data_ / "projects" / job_id),
            std::vector<std::string>{});
}

// Both depths: a thorough job also has write calls going out ahead while
// its planning stages run.
class AppPipelineResume : public AppPipeline,
                          public ::testing::WithParamInterface<records::Depth> {};

// One job killed at every stage in turn: each run is killed the moment it
// announces the next stage, and the restart after it resumes in the stage
// the last one was killed in. The article is that of a run that was never
// interrupted.
TEST_P(AppPipelineResume, AJobKilledAtEveryStageInTurnResumesToTheSameArticle) {
  set_up_models();
  const std::string reference_id = enqueue({.depth = GetParam()});
  (void)run_host();
  const Outcome expected = outcome(reference_id);
  ASSERT_EQ(expected.status, records::JobStatus::done);
  EXPECT_EQ(quillory::testing::job_article_faults(data_ / "projects" / reference_id),
            std::vector<std::string>{});

  quillory::testing::TempDir folder;
  data_ = folder / "data";
  pool_ = db::open_database(data_ / "quillory.db").value();
  set_up_models();
  const std::string job_id = enqueue({.depth = GetParam()});
  // The stage a restart must begin with: the first one not marked done,
  // every stage before it marked.
  const auto resume_point = [&] {
    const std::vector<Stage> kept = marked(job_id);
    std::size_t next = 0;
    while (next < kept.size() && kept[next] == static_cast<Stage>(next)) ++next;
    EXPECT_EQ(next, kept.size()) << "a stage is marked after one that is not";
    return next;
  };
  for (std::size_t i = 0; i < records::kStageCount; ++i) {
    const auto stage = static_cast<Stage>(i);
    SCOPED_TRACE(records::stage_name(stage));
    // A kill lands a moment after the line it answers: a quick stage may
    // have ended by then, and is then already behind the job.
    const std::size_t resume = resume_point();
    if (resume > i) continue;
    auto announced = quillory::testing::announced_stages(run_host(stage));
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.front(), records::stage_name(static_cast<Stage>(resume)));
    EXPECT_EQ(announced.back(), records::stage_name(stage));
    EXPECT_GE(resume_point(), i);
  }

  // The last restart runs the stages the worker does not count done. Those
  // are the unmarked ones, unless the last kill landed as the finished job
  // had deleted its video and sound but not yet stored "done": the download
  // and audio stages then lack their files and run again.
  const fs::path job_dir = data_ / "projects" / job_id;
  const records::Job job = db::fetch_job(pool_, job_id).value();
  std::vector<std::string> due;
  for (std::size_t i = 0; i < records::kStageCount; ++i) {
    const auto stage = static_cast<Stage>(i);
    if (!jobs::stage_skipped(job, stage) &&
        !jobs::stage_done(job_dir, stage, jobs::uses_video(job)))
      due.emplace_back(records::stage_name(stage));
  }
  auto last = run_host();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back(), "job done ");
  EXPECT_EQ(quillory::testing::announced_stages(last),
            job.status == records::JobStatus::done ? std::vector<std::string>{} : due);
  EXPECT_EQ(marked(job_id).size(), records::kStageCount);
  EXPECT_EQ(outcome(job_id), expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, AppPipelineResume,
                         ::testing::Values(records::Depth::fast, records::Depth::thorough),
                         [](const ::testing::TestParamInfo<records::Depth>& depth) {
                           return depth.param == records::Depth::fast ? "fast" : "thorough";
                         });

TEST_F(AppPipeline, WithoutFfmpegTheJobFailsAtOnceWithTheRepairSentence) {
  testing::link_programs(bin_, kStandins, testing::WithFfmpeg::no);
  set_up_models();
  util::LogCapture log;
  auto services = open_here();
  ASSERT_TRUE(services);
  ASSERT_TRUE(services->start_worker());
  // The worker is asleep on the queue's wake-up: only that brings the job.
  // It is found by its name, as other threads (a start-up download's) may
  // start meanwhile.
  ASSERT_TRUE(testing::eventually([] {
    const auto worker = quillory::testing::thread_named(app::kWorkerThreadName);
    return worker && quillory::testing::waits_on_futex(*worker);
  }));
  const std::string job_id = enqueue({}, &services->queue());

  auto job = settled(job_id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, records::JobStatus::failed);
  EXPECT_EQ(job->error,
            "ffmpeg is missing from this installation. Reinstall Quillory to repair it.");
  for (const util::LogLine& line : log.lines()) {
    EXPECT_EQ(line.message.find("failed (attempt"), std::string::npos) << line.message;
  }
}

TEST_F(AppPipeline, AThoroughJobIsWrittenSectionBySection) {
  set_up_models();
  const std::string job_id = enqueue({.depth = records::Depth::thorough});
  auto lines = run_host();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "job done ");

  const Outcome done = outcome(job_id);
  EXPECT_EQ(done.status, records::JobStatus::done);
  EXPECT_FALSE(done.article_title.empty());
  EXPECT_EQ(done.revision_reasons, std::vector<std::string>{"generated"});
  EXPECT_FALSE(server_.requests("section").empty());
  EXPECT_TRUE(server_.requests("fast_article").empty());
  EXPECT_EQ(quillory::testing::job_article_faults(data_ / "projects" / job_id),
            std::vector<std::string>{});
}

TEST_F(AppPipeline, ClosingWhileAStageWaitsForItsServerLeavesTheJobToResume) {
  set_up_models({{"never_ready", true}});
  auto clock = std::make_shared<testing::JumpClock>();
  auto services = open_here(clock);
  ASSERT_TRUE(services);
  ASSERT_TRUE(services->start_worker());
  // Found by its name (which it takes first thing), as other threads (a
  // start-up download's) may start meanwhile.
  std::optional<pid_t> worker;
  ASSERT_TRUE(testing::eventually([&] {
    return (worker = quillory::testing::thread_named(app::kWorkerThreadName)).has_value();
  }));
  const std::string job_id = enqueue({}, &services->queue());
  // The speech server has started and waits to become ready.
  const fs::path pid_file = data_ / "servers" / "whisper-server.pid";
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(pid_file); }));

  services->shut_down();
  EXPECT_FALSE(fs::exists(pid_file));  // the server has gone
  // Time enough for every retry of the cut-off stage, had the worker gone on.
  ASSERT_TRUE(testing::jump_while_alive(*clock, *worker, 10, 10s));
  // Back in the queue at its stage, not failed and not left `running`.
  auto job = db::fetch_job(pool_, job_id);
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(job->status, records::JobStatus::queued);
  EXPECT_EQ(job->stage, Stage::transcribe);
  EXPECT_EQ(job->error, std::nullopt);
}

}  // namespace app_pipeline_test
}  // namespace quillory::app
