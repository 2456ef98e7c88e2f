// The first six stages end to end on a local video: the real worker in a
// host process (intake_pipeline_host) with the real stage bodies, the real
// ffmpeg and ffprobe, and the stand-in whisper-server. The host is killed
// while the speech server works on the transcription; a second host
// resumes the job at that stage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/sqlite.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/folder.hpp"
#include "jobs/queue.hpp"
#include "media/scenes_file.hpp"
#include "media/transcript_file.hpp"
#include "pipeline/common/proc.hpp"
#include "support/host_lines.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kHost = INTAKE_PIPELINE_HOST;
const fs::path kStandins = STANDIN_DIR;

class IntakePipeline : public ::testing::Test {
 protected:
  IntakePipeline() {
    fs::create_directories(bin_);
    for (const char* program : {"ffmpeg", "ffprobe", "yt-dlp"})
      fs::create_symlink(fs::path("/usr/bin") / program, bin_ / program);
    fs::create_symlink(kStandins / "whisper-server", bin_ / "whisper-server");
  }

  // The speech model file is the stand-in's scenario.
  void speech_server(json scenario) {
    scenario["record"] = (dir_ / "requests.jsonl").string();
    scenario["segments"] = json::parse(R"([
        {"text": " Welcome to the kitchen.", "start": 1.0, "end": 3.5},
        {"text": " The dough rests for one hour.", "start": 22.0, "end": 24.0}])");
    testing::write_file(data_ / "models" / "whisper" / "ggml-base.bin", scenario.dump());
  }

  bool speech_request_arrived() const {
    return !testing::read_file(dir_ / "requests.jsonl").empty();
  }

  // Runs the host to its end, or until `stop` fires (the whole process
  // group is then killed); its printed lines.
  std::vector<std::string> run_host(const util::CancelToken& stop = {}) {
    std::vector<std::string> lines;
    auto out = run_process(
        {kHost, {data_.string(), bin_.string()}, CaptureStdout::no},
        [&](std::string_view line) { lines.emplace_back(line); }, stop);
    EXPECT_TRUE(out || out.error().kind() == jobs::StageError::Kind::interrupted)
        << out.error().text();
    if (out) {
      EXPECT_TRUE(out->success) << out->stderr_tail;
    }
    return lines;
  }

  testing::TempDir dir_;
  fs::path data_ = dir_ / "data";
  fs::path bin_ = dir_ / "bin";
};

TEST_F(IntakePipeline, SixStagesRunAndResumeAtTranscription) {
  // The job: a local video with cuts at 10, 20 and 30 s and speech.
  const fs::path video = dir_ / "talk.mp4";
  fs::copy_file(testing::fixture_file("intake_cuts.mp4"), video);
  std::string job_id;
  {
    auto pool = db::open_database(data_ / "quillory.db");
    ASSERT_TRUE(pool) << pool.error().text();
    jobs::JobQueue queue(*pool, data_ / "projects",
                         std::make_shared<testing::RecordingEventSink>());
    auto job = queue.enqueue_job({video.string(), {}});
    ASSERT_TRUE(job) << job.error().text();
    job_id = job->id;
  }
  const fs::path job_dir = data_ / "projects" / job_id;

  // First run: killed while the speech server holds the first piece.
  speech_server({{"reply_delay_ms", 60'000}});
  util::CancelToken killed([this] { return speech_request_arrived(); });
  auto first = run_host(killed);
  EXPECT_EQ(testing::announced_stages(first),
            (std::vector<std::string>{"probe", "download", "subtitles", "audio", "transcribe"}));
  for (auto stage : {records::Stage::probe, records::Stage::download, records::Stage::subtitles,
                     records::Stage::audio}) {
    EXPECT_TRUE(fs::exists(jobs::stage_marker_path(job_dir, stage))) << records::stage_name(stage);
  }
  EXPECT_FALSE(fs::exists(jobs::stage_marker_path(job_dir, records::Stage::transcribe)));

  // Second run: a prompt server; the job goes on from the transcription.
  speech_server({});
  auto second = run_host();
  auto resumed = testing::announced_stages(second);
  ASSERT_GE(resumed.size(), 2u);
  EXPECT_EQ(resumed[0], "transcribe");
  EXPECT_EQ(resumed[1], "scenes");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), "job done ");

  for (auto stage : {records::Stage::probe, records::Stage::download, records::Stage::subtitles,
                     records::Stage::audio, records::Stage::transcribe, records::Stage::scenes}) {
    EXPECT_TRUE(fs::exists(jobs::stage_marker_path(job_dir, stage))) << records::stage_name(stage);
  }
  const std::vector<media::Segment> spoken{{1000, 3500, "Welcome to the kitchen.", {}},
                                           {22'000, 24'000, "The dough rests for one hour.", {}}};
  auto transcript = media::load_transcript(job_dir);
  ASSERT_TRUE(transcript) << transcript.error().text();
  EXPECT_EQ(transcript->source, "whisper");
  EXPECT_EQ(transcript->segments, spoken);
  {
    auto pool = db::open_database(data_ / "quillory.db");
    ASSERT_TRUE(pool) << pool.error().text();
    auto c = pool->acquire();
    auto rows = db::fetch_all(
        **c, "SELECT start_ms, end_ms, text FROM transcript_segments WHERE job_id = ?1 ORDER BY id",
        [](db::Row& r) {
          return std::expected<media::Segment, AppError>(
              media::Segment{r.integer("start_ms"), r.integer("end_ms"), r.text("text"), {}});
        },
        job_id);
    ASSERT_TRUE(rows) << rows.error().text();
    EXPECT_EQ(*rows, spoken);
    EXPECT_EQ(db::fetch_job(*pool, job_id)->status, records::JobStatus::done);
  }
  auto moments = media::load_scene_cuts(job_dir);
  ASSERT_TRUE(moments) << moments.error().text();
  ASSERT_EQ(moments->size(), 4u) << testing::read_file(job_dir / "scenes.json");
  EXPECT_EQ((*moments)[0], 0);
  for (size_t i = 1; i < 4; ++i) EXPECT_NEAR((*moments)[i], 10'000 * static_cast<int64_t>(i), 80);
}

}  // namespace
}  // namespace quillory::pipeline
