// The frames stage with real ffmpeg on a fixture video, and with scripted
// stills where the pictures themselves decide the case; a real database file
// throughout.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "pipeline/frames/frames.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace quillory::jobs {
// Readable failures.
void PrintTo(const StageError& e, std::ostream* os) {
  *os << static_cast<int>(e.kind()) << " \"" << e.text() << "\"";
}
}  // namespace quillory::jobs

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using jobs::Stage;
using jobs::StageError;
using media::FrameRecord;
using testing::read_file;
using testing::write_file;

// Real ffmpeg, with every request recorded; `after_run` sees the number of
// runs so far once each run has ended.
class RecordingRunner final : public ProcessRunner {
 public:
  std::vector<ProcessRequest> ran;
  std::function<void(std::size_t)> after_run;

  std::expected<ProcessOutput, StageError> run(const ProcessRequest& request,
                                               const LineCallback& on_line,
                                               const util::CancelToken& stop) override {
    ran.push_back(request);
    auto out = real_.run(request, on_line, stop);
    if (after_run) after_run(ran.size());
    return out;
  }

 private:
  SystemProcessRunner real_;
};

// Stands in for ffmpeg: each run writes the next scripted bytes (none: no
// file) to the output path, the last argument, and exits with its code.
class StillWritingRunner final : public ProcessRunner {
 public:
  struct Still {
    std::optional<std::string> bytes;
    int32_t code = 0;
  };
  std::deque<Still> stills;
  std::vector<ProcessRequest> ran;

  std::expected<ProcessOutput, StageError> run(const ProcessRequest& request, const LineCallback&,
                                               const util::CancelToken& stop) override {
    ran.push_back(request);
    if (stop.cancelled()) return std::unexpected(StageError::interrupted());
    if (stills.empty()) return std::unexpected(StageError::permanent("could not start ffmpeg: x"));
    Still still = std::move(stills.front());
    stills.pop_front();
    if (still.bytes) write_file(request.args.back(), *still.bytes);
    return ProcessOutput{.code = still.code, .success = still.code == 0};
  }
};

// A sharp picture of noise; different seeds give hashes far apart.
std::string noise_jpeg(std::uint32_t seed) {
  media::Picture p(96, 64, media::PixelFormat::grey);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& v : p.pixels()) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  return media::encode_jpeg(p, 90).value();
}

std::string source_json(std::int64_t duration_ms) {
  return fmt::format(R"({{"title": "Talk", "duration_ms": {}, "uploader": null, "language": null, )"
                     R"("chapters": [], "subtitle_langs": [], "auto_caption_langs": [], )"
                     R"("webpage_url": null, "is_live": false}})",
                     duration_ms);
}

std::set<std::string> folder_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class FramesStageTest : public ::testing::Test {
 protected:
  FramesStageTest() : pool_(open()), queue_(pool_, dir_ / "projects", sink_) {
    services_.folders = {dir_ / "data", "/usr/bin"};
    services_.probe_cache = &probe_cache_;
    services_.processes = &real_;
    job_ = queue_.enqueue_job({local_source().string(), {}}).value();
    job_dir_ = queue_.job_dir(job_.id);
    fs::create_directories(job_dir_);
  }

  db::Pool open() {
    db::DatabaseOptions options;
    options.clock = clock_;
    return db::open_database(dir_ / "quillory.db", options).value();
  }

  fs::path local_source() {
    write_file(dir_ / "talk.mp4", "the user's file");
    return dir_ / "talk.mp4";
  }

  void use_fixture_video() {
    fs::copy_file(testing::fixture_file("frames_segments.mp4"), job_dir_ / "video.mp4");
  }

  void set_inputs(std::string scenes, std::optional<std::int64_t> duration_ms) {
    write_file(job_dir_ / "scenes.json", scenes);
    if (duration_ms) write_file(job_dir_ / "source.json", source_json(*duration_ms));
  }

  std::expected<void, StageError> run_stage(ProcessRunner& runner) {
    services_.processes = &runner;
    jobs::StageContext context(job_, job_dir_, queue_.job_control(job_.id), pool_, sink_,
                               Stage::frames, *clock_);
    return run_frames_stage(services_, context);
  }

  std::vector<FrameRecord> rows() {
    auto c = pool_.acquire().value();
    return db::fetch_all(
               *c,
               "SELECT id, timestamp_ms, path, dhash, sharpness, caption, frame_type, "
               "visible_text, usefulness FROM frames WHERE job_id = ?1 ORDER BY timestamp_ms",
               [](db::Row& r) -> std::expected<FrameRecord, AppError> {
                 FrameRecord f{r.text("id"),
                               r.integer("timestamp_ms"),
                               r.text("path"),
                               r.text("dhash"),
                               r.real("sharpness"),
                               r.optional_text("caption"),
                               r.optional_text("frame_type"),
                               r.optional_text("visible_text"),
                               r.optional_real("usefulness")};
                 if (auto e = r.failure()) return std::unexpected(*e);
                 return f;
               },
               job_.id)
        .value();
  }

  std::vector<std::string> ids(const std::vector<FrameRecord>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.id);
    return out;
  }

  std::vector<jobs::JobProgress> progress() { return sink_->of<jobs::JobProgress>(); }

  testing::TempDir dir_;
  std::shared_ptr<util::FakeClock> clock_ = std::make_shared<util::FakeClock>();
  db::Pool pool_;
  std::shared_ptr<testing::RecordingEventSink> sink_ =
      std::make_shared<testing::RecordingEventSink>();
  jobs::JobQueue queue_;
  sidecar::ProbeCache probe_cache_;
  SystemProcessRunner real_;
  PipelineServices services_;
  jobs::Job job_;
  fs::path job_dir_;
};

TEST(StillTime, OffsetClampedToTheEndMargin) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t candidate, duration, still;
    const char* seek;
  };
  for (const Case& c : std::to_array<Case>({{0, 80'000, 500, "0.500"},
                                            {59'700, 60'000, 59'800, "59.800"},
                                            {1'233'567, 2'000'000, 1'234'067, "1234.067"},
                                            {1'500, 0, 0, "0.000"},
                                            {100, 150, 0, "0.000"},
                                            {kMax, kMax, kMax - 200, "9223372036854775.607"}})) {
    SCOPED_TRACE(c.candidate);
    EXPECT_EQ(still_time_ms(c.candidate, c.duration), c.still);
    EXPECT_EQ(still_arguments("/v.mp4", c.still, "/s.jpg")[4], c.seek);
  }
}

// The stage's share of the job's progress, as the events carry it.
double overall(double fraction) { return (static_cast<int>(Stage::frames) + fraction) / 14; }

TEST_F(FramesStageTest, KeepsSharpDistinctStillsOfTheVideo) {
  use_fixture_video();
  set_inputs("[0,20000,40000,60000]", 80'000);  // cap 3, minimum 1
  write_file(job_dir_ / "frames" / "f09999999.jpg", "from an earlier run");
  RecordingRunner runner;

  ASSERT_TRUE(run_stage(runner).has_value());

  // Bars, solid colour, test pattern, bars again: the flat still and the
  // repeat of the first go.
  auto frames = media::load_frames(job_dir_).value();
  EXPECT_EQ(ids(frames), (std::vector<std::string>{"f00000500", "f00040500"}));
  for (const FrameRecord& f : frames) {
    SCOPED_TRACE(f.id);
    EXPECT_EQ(f.path, "frames/" + f.id + ".jpg");
    EXPECT_EQ(f.dhash.size(), 16u);
    EXPECT_GE(f.sharpness, 12.0);
    EXPECT_DOUBLE_EQ(f.sharpness, std::round(f.sharpness * 10) / 10);
    EXPECT_FALSE(f.caption || f.frame_type || f.visible_text || f.usefulness);
  }
  EXPECT_EQ(frames[0].timestamp_ms, 500);
  EXPECT_EQ(frames[1].timestamp_ms, 40'500);
  EXPECT_EQ(rows(), frames);
  EXPECT_EQ(folder_names(job_dir_ / "frames"),
            (std::set<std::string>{"f00000500.jpg", "f00040500.jpg"}));

  ASSERT_EQ(runner.ran.size(), 4u);
  const fs::path video = fs::absolute(job_dir_ / "video.mp4");
  EXPECT_EQ(runner.ran[0].program, "/usr/bin/ffmpeg");
  EXPECT_EQ(
      runner.ran[0].args,
      (std::vector<std::string>{"-y", "-v", "error", "-ss", "0.500", "-i", "file:" + video.string(),
                                "-frames:v", "1", "-vf", "scale='min(1280,iw)':-2", "-q:v", "3",
                                fs::absolute(job_dir_ / "frames/f00000500.jpg").string()}));
  EXPECT_EQ(runner.ran[3].args[4], "60.500");

  const auto events = progress();
  ASSERT_EQ(events.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(events[i].progress, overall(0.9 * static_cast<double>(i + 1) / 4));
    EXPECT_EQ(events[i].message, std::nullopt);
  }
  EXPECT_EQ(events[4],
            (jobs::JobProgress{job_.id, Stage::frames, overall(1.0), "kept 2 of 4 frames"}));
}

TEST_F(FramesStageTest, CancelBeforeTheFifthCandidateLeavesTheOldListAlone) {
  use_fixture_video();
  set_inputs("[0,5000,10000,15000,20000,25000]", 80'000);
  write_file(job_dir_ / "frames.json", "[]");
  RecordingRunner runner;
  auto control = queue_.job_control(job_.id);
  runner.after_run = [&](std::size_t runs) {
    if (runs == 4) control->request_cancel();
  };

  auto result = run_stage(runner);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), StageError::interrupted());
  EXPECT_EQ(runner.ran.size(), 4u);
  EXPECT_EQ(read_file(job_dir_ / "frames.json"), "[]");
  EXPECT_EQ(
      folder_names(job_dir_ / "frames"),
      (std::set<std::string>{"f00000500.jpg", "f00005500.jpg", "f00010500.jpg", "f00015500.jpg"}));
  EXPECT_TRUE(rows().empty());
}

// Runs the frames stage for `frames` and lets every other stage pass.
class FramesOnlyRunner final : public jobs::StageRunner {
 public:
  explicit FramesOnlyRunner(const PipelineServices& services) : services_(services) {}
  std::expected<void, StageError> run_stage(jobs::StageContext& context) override {
    if (context.stage == Stage::frames) return run_frames_stage(services_, context);
    return {};
  }

 private:
  const PipelineServices& services_;
};

TEST_F(FramesStageTest, MissingVideoFailsTheJobAfterTryingEveryCandidate) {
  set_inputs("[0,20000,40000]", 80'000);
  RecordingRunner runner;
  services_.processes = &runner;
  FramesOnlyRunner stages(services_);
  jobs::Worker worker(queue_, stages, jobs::RetryPolicy{}, *clock_);
  auto claimed = db::claim_next_job(pool_).value().value();

  ASSERT_TRUE(worker.run_job(claimed, std::stop_source().get_token()).has_value());

  auto stored = db::fetch_job(pool_, job_.id).value();
  EXPECT_EQ(stored.status, jobs::JobStatus::failed);
  EXPECT_EQ(stored.error, "frames: no frames could be extracted from this video");
  EXPECT_EQ(runner.ran.size(), 3u);
  bool extraction_done = false;
  for (const auto& e : progress())
    extraction_done |= e.stage == Stage::frames && e.progress == overall(0.9);
  EXPECT_TRUE(extraction_done);
  EXPECT_FALSE(fs::exists(job_dir_ / "frames.json"));
}

TEST_F(FramesStageTest, StillsAtTheEndMarginShareOneRecord) {
  struct Case {
    const char* scenes;
    std::optional<std::int64_t> duration_ms;  // none: no "source.json"
    std::vector<std::string> kept;
    std::vector<std::string> seeks;
    const char* message;
  };
  const Case cases[] = {
      {"[0,59700,59900]",
       60'000,
       {"f00000500", "f00059800"},
       {"0.500", "59.800", "59.800"},
       "kept 2 of 3 frames"},
      {"[0,1500]", std::nullopt, {"f00000000"}, {"0.000", "0.000"}, "kept 1 of 2 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenes);
    fs::remove(job_dir_ / "source.json");
    set_inputs(c.scenes, c.duration_ms);
    StillWritingRunner runner;
    for (std::size_t i = 0; i < c.seeks.size(); ++i)
      runner.stills.push_back(
          {noise_jpeg(std::min<std::uint32_t>(static_cast<std::uint32_t>(i), 1))});

    ASSERT_TRUE(run_stage(runner).has_value());

    std::vector<std::string> seeks;
    for (const auto& r : runner.ran) seeks.push_back(r.args[4]);
    EXPECT_EQ(seeks, c.seeks);
    EXPECT_EQ(ids(media::load_frames(job_dir_).value()), c.kept);
    EXPECT_EQ(ids(rows()), c.kept);
    std::set<std::string> files;
    for (const auto& id : c.kept) files.insert(id + ".jpg");
    EXPECT_EQ(folder_names(job_dir_ / "frames"), files);
    EXPECT_EQ(progress().back().message, c.message);
  }
}

TEST_F(FramesStageTest, FastArticlesKeepAtMostOneStillPerTenth) {
  // Ten minutes with 40 distinct sharp stills: minimum 10, cap 20.
  std::string scenes = "[";
  for (int i = 0; i < 40; ++i) scenes += (i ? "," : "") + std::to_string(i * 15'000);
  set_inputs(scenes + "]", 600'000);
  for (jobs::Depth depth : {jobs::Depth::thorough, jobs::Depth::fast}) {
    SCOPED_TRACE(static_cast<int>(depth));
    job_.options.depth = depth;
    StillWritingRunner runner;
    for (std::uint32_t i = 0; i < 40; ++i) runner.stills.push_back({noise_jpeg(i)});

    ASSERT_TRUE(run_stage(runner).has_value());

    const auto kept = rows();
    if (depth == jobs::Depth::thorough) {
      EXPECT_EQ(kept.size(), 20u);
    } else {
      EXPECT_LE(kept.size(), 10u);
      EXPECT_GE(kept.size(), 1u);
      std::set<std::int64_t> tenths;
      for (const auto& f : kept) tenths.insert(f.timestamp_ms / 60'000);
      EXPECT_EQ(tenths.size(), kept.size());
    }
    EXPECT_EQ(folder_names(job_dir_ / "frames").size(), kept.size());
  }
}

TEST_F(FramesStageTest, CandidatesWithoutAUsablePictureAreSkipped) {
  set_inputs("[0,10000,20000,30000]", 60'000);
  StillWritingRunner runner;
  runner.stills = {{std::nullopt, 1},     // ffmpeg failed
                   {std::nullopt, 0},     // ffmpeg wrote nothing
                   {"not a picture", 0},  // cannot be decoded
                   {noise_jpeg(7), 0}};
  util::LogCapture logs;

  ASSERT_TRUE(run_stage(runner).has_value());

  EXPECT_EQ(ids(rows()), (std::vector<std::string>{"f00030500"}));
  EXPECT_EQ(progress().back().message, "kept 1 of 1 frames");
  EXPECT_EQ(progress().size(), 5u);
  const util::LogLine warning{"quillory_lib::pipeline::frames", spdlog::level::warn,
                              "could not analyse frame at 20500 ms"};
  EXPECT_EQ(std::ranges::count(logs.lines(), warning), 1);
  // The picture that could not be analysed is no sample, so nothing deletes it.
  EXPECT_EQ(folder_names(job_dir_ / "frames"),
            (std::set<std::string>{"f00020500.jpg", "f00030500.jpg"}));
}

TEST_F(FramesStageTest, FailuresEndTheStageWithTheirOwnError) {
  const fs::path scenes = job_dir_ / "scenes.json";
  StillWritingRunner runner;

  EXPECT_EQ(run_stage(runner).error(),
            StageError::permanent(fmt::format("no file \"{}\"", fs::absolute(scenes).string())));
  write_file(scenes, "[0, 1.5]");
  EXPECT_EQ(run_stage(runner).error(),
            StageError::permanent("invalid type: floating point `1.5`, expected i64 at line 1 "
                                  "column 7"));
  write_file(scenes, "[]");
  EXPECT_EQ(run_stage(runner).error(),
            StageError::permanent("no frames could be extracted from this video"));
  EXPECT_TRUE(runner.ran.empty());

  write_file(scenes, "[0]");
  EXPECT_EQ(run_stage(runner).error(), StageError::permanent("could not start ffmpeg: x"));

  queue_.job_control(job_.id)->request_pause();
  runner.stills = {{noise_jpeg(1)}};
  EXPECT_EQ(run_stage(runner).error(), StageError::interrupted());
  EXPECT_EQ(runner.stills.size(), 1u);  // stopped before running ffmpeg
  queue_.job_control(job_.id)->clear();

  // Rows that cannot be stored (a job without its row) may work next time.
  job_.id = "no-such-job";
  EXPECT_EQ(run_stage(runner).error(),
            StageError::retryable("internal error: FOREIGN KEY constraint failed"));
  // No "source.json": a video of length 0, so the still is taken at 0 ms.
  EXPECT_EQ(ids(media::load_frames(job_dir_).value()), (std::vector<std::string>{"f00000000"}));
}

}  // namespace
}  // namespace quillory::pipeline
