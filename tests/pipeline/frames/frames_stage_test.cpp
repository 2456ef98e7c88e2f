// The frames stage with real ffmpeg on a fixture video, and with scripted
// stills where the pictures themselves decide the case; a real database file
// throughout.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "pipeline/frames/frames.hpp"
#include "pipeline/frames/stills_ahead.hpp"
#include "platform/sysinfo.hpp"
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
using jobs::StageError;
using media::FrameRecord;
using records::Stage;
using testing::read_file;
using testing::write_file;

// Real ffmpeg, with every request recorded (runs may come from several
// threads); `after_run` sees the number of runs so far once each run has
// ended.
class RecordingRunner final : public ProcessRunner {
 public:
  std::vector<ProcessRequest> ran;  // read once the stage has ended
  std::function<void(std::size_t)> after_run;

  std::expected<ProcessOutput, StageError> run(const ProcessRequest& request,
                                               const LineCallback& on_line,
                                               const util::CancelToken& stop) override {
    {
      std::lock_guard lock(mu_);
      ran.push_back(request);
    }
    auto out = real_.run(request, on_line, stop);
    std::lock_guard lock(mu_);
    if (after_run) after_run(ran.size());
    return out;
  }

 private:
  SystemProcessRunner real_;
  std::mutex mu_;  // guards ran and the calls of after_run
};

// Stands in for ffmpeg as the stage runs it, for one still or a batch: each
// still's script is found by its seek (the text after "-ss") and written to
// its file (the argument after "-q:v" "3"); a seek without a script makes
// the run fail to start. A still with a non-zero code fails the whole run,
// whose other stills are still written, as a failing run may leave them.
// Runs may come from several threads; the script is read only.
class StillWritingRunner final : public ProcessRunner {
 public:
  struct Still {
    std::optional<std::string> bytes;
    int32_t code = 0;
  };
  std::map<std::string, Still> stills;          // by seek text
  std::vector<ProcessRequest> ran;              // every run
  std::vector<std::vector<std::string>> seeks;  // the seeks of each run, as the runs began

  std::expected<ProcessOutput, StageError> run(const ProcessRequest& request, const LineCallback&,
                                               const util::CancelToken& stop) override {
    const auto& args = request.args;
    std::vector<std::string> files, run_seeks;
    for (std::size_t i = 0; i + 2 < args.size(); ++i) {
      if (args[i] == "-ss") run_seeks.push_back(args[i + 1]);
      if (args[i] == "-q:v") files.push_back(args[i + 2]);
    }
    {
      std::lock_guard lock(mu_);
      ran.push_back(request);
      seeks.push_back(run_seeks);
    }
    if (stop.cancelled()) return std::unexpected(StageError::interrupted());
    int32_t code = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
      auto still = stills.find(run_seeks.at(k));
      if (still == stills.end())
        return std::unexpected(StageError::permanent("could not start ffmpeg: x"));
      if (still->second.bytes) write_file(files[k], *still->second.bytes);
      if (still->second.code != 0) code = still->second.code;
    }
    return ProcessOutput{.code = code, .success = code == 0};
  }

 private:
  std::mutex mu_;  // guards ran and seeks
};

// Holds every run until its stop token fires (looked at every 5 ms, as the
// real runner looks every 200 ms; at most 60 s), counting the runs that
// began and the ones that ended on the stop.
class StopWaitingRunner final : public ProcessRunner {
 public:
  std::expected<ProcessOutput, StageError> run(const ProcessRequest&, const LineCallback&,
                                               const util::CancelToken& stop) override {
    {
      std::lock_guard lock(mu_);
      ++began_;
    }
    began_changed_.notify_all();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop.cancelled()) {
      if (std::chrono::steady_clock::now() > limit)
        return ProcessOutput{.code = 0, .success = true};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mu_);
    ++saw_stop_;
    return std::unexpected(StageError::interrupted());
  }

  // Waits (at most 60 s) until `runs` runs have begun.
  bool wait_for_runs(int runs) {
    std::unique_lock lock(mu_);
    return began_changed_.wait_for(lock, std::chrono::seconds(60), [&] { return began_ >= runs; });
  }
  int began() {
    std::lock_guard lock(mu_);
    return began_;
  }
  int saw_stop() {
    std::lock_guard lock(mu_);
    return saw_stop_;
  }

 private:
  std::mutex mu_;  // guards the counts
  std::condition_variable began_changed_;
  int began_ = 0;
  int saw_stop_ = 0;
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
    services_.still_batches = 1;  // scripted runs come in order; side by side is tested on its own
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

  std::expected<void, StageError> run_stage(ProcessRunner& runner, StillsAhead* ahead = nullptr) {
    services_.processes = &runner;
    jobs::StageContext context(job_, job_dir_, queue_.job_control(job_.id), pool_, sink_,
                               Stage::frames, *clock_);
    return run_frames_stage(services_, context, ahead);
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
  records::Job job_;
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
    EXPECT_EQ(still_arguments({"/v.mp4", std::nullopt}, c.still, "/s.jpg")[4], c.seek);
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

  // One process for the four stills: the inputs, then the outputs.
  ASSERT_EQ(runner.ran.size(), 1u);
  const fs::path video = fs::absolute(job_dir_ / "video.mp4");
  EXPECT_EQ(runner.ran[0].program, "/usr/bin/ffmpeg");
  const auto& args = runner.ran[0].args;
  ASSERT_EQ(args.size(), 3u + 4 * 6 + 4 * 9);
  EXPECT_EQ(std::vector(args.begin(), args.begin() + 9),
            (std::vector<std::string>{"-y", "-v", "error", "-threads", "1", "-ss", "0.500", "-i",
                                      "file:" + video.string()}));
  EXPECT_EQ(args[3 + 3 * 6 + 3], "60.500");
  EXPECT_EQ(std::vector(args.end() - 9, args.end()),
            (std::vector<std::string>{"-map", "3:V:0", "-frames:v", "1", "-vf",
                                      "scale='min(1280,iw)':-2", "-q:v", "3",
                                      fs::absolute(job_dir_ / "frames/f00060500.jpg").string()}));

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

TEST_F(FramesStageTest, CancelAfterTheFirstBatchLeavesTheOldListAlone) {
  use_fixture_video();
  std::string scenes = "[";
  for (int i = 0; i < 20; ++i) scenes += (i ? "," : "") + std::to_string(i * 4'000);
  set_inputs(scenes + "]", 80'000);
  write_file(job_dir_ / "frames.json", "[]");
  RecordingRunner runner;
  auto control = queue_.job_control(job_.id);
  runner.after_run = [&](std::size_t) { control->request_cancel(); };

  auto result = run_stage(runner);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), StageError::interrupted());
  EXPECT_EQ(runner.ran.size(), 1u);
  EXPECT_EQ(read_file(job_dir_ / "frames.json"), "[]");
  std::set<std::string> first_batch;
  for (int i = 0; i < 16; ++i) first_batch.insert(fmt::format("f{:08}.jpg", i * 4'000 + 500));
  EXPECT_EQ(folder_names(job_dir_ / "frames"), first_batch);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(progress().empty());  // stopped before the first still was measured
}

// The pictures a batch takes, in the environment the stage gives it, are the
// ones one process per still takes in the caller's, byte for byte, at the
// start, on a cut, just before and past the end margin.
TEST_F(FramesStageTest, ABatchTakesTheSameStillsAsOneProcessEach) {
  use_fixture_video();
  const fs::path video = fs::absolute(job_dir_ / "video.mp4");
  const fs::path alone = fs::absolute(dir_ / "alone"), together = fs::absolute(dir_ / "together");
  fs::create_directories(alone);
  fs::create_directories(together);
  std::vector<StillShot> shots;
  for (std::int64_t t : {0, 500, 19'960, 20'500, 40'040, 61'234, 79'800})
    shots.push_back({t, together / fmt::format("{}.jpg", t)});

  auto ran = run_process(
      {"/usr/bin/ffmpeg", still_batch_arguments({video, std::nullopt}, shots), CaptureStdout::no},
      {}, {});
  ASSERT_TRUE(ran.has_value());
  ASSERT_TRUE(ran->success) << ran->stderr_tail;
  for (const StillShot& shot : shots) {
    SCOPED_TRACE(shot.time_ms);
    const fs::path single = alone / shot.file.filename();
    auto one = run_process(
        {"/usr/bin/ffmpeg", still_arguments({video, std::nullopt}, shot.time_ms, single)}, {}, {});
    ASSERT_TRUE(one.has_value() && one->success);
    ASSERT_TRUE(fs::exists(shot.file));
    EXPECT_TRUE(read_file(shot.file) == read_file(single));
  }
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
  set_inputs("[0,20000,40000]", std::nullopt);
  std::string source = source_json(80'000);
  source.insert(source.size() - 1, R"(, "video_stream": 1)");  // the probe's choice
  write_file(job_dir_ / "source.json", source);
  RecordingRunner runner;
  services_.processes = &runner;
  FramesOnlyRunner stages(services_);
  jobs::Worker worker(queue_, stages, jobs::RetryPolicy{}, *clock_);
  auto claimed = db::claim_next_job(pool_).value().value();

  ASSERT_TRUE(worker.run_job(claimed, std::stop_source().get_token()).has_value());

  auto stored = db::fetch_job(pool_, job_.id).value();
  EXPECT_EQ(stored.status, records::JobStatus::failed);
  EXPECT_EQ(stored.error, "no frames could be extracted from this video");
  // The batch fails, then each still fails on its own; all read the probe's stream.
  ASSERT_EQ(runner.ran.size(), 4u);
  std::vector<std::string> maps;
  for (std::size_t i = 0; i + 1 < runner.ran[0].args.size(); ++i)
    if (runner.ran[0].args[i] == "-map") maps.push_back(runner.ran[0].args[i + 1]);
  EXPECT_EQ(maps, (std::vector<std::string>{"0:1", "1:1", "2:1"}));
  const std::vector<std::string>& single = runner.ran[3].args;
  EXPECT_EQ(single, still_arguments({fs::absolute(job_dir_ / "video.mp4"), 1}, 40'500,
                                    fs::absolute(job_dir_ / "frames/f00040500.jpg")));
  EXPECT_EQ(*(std::ranges::find(single, "-map") + 1), "0:1");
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
    std::vector<std::string> seeks;  // of the one ffmpeg run
    const char* message;
  };
  const Case cases[] = {
      {"[0,59700,59900]",
       60'000,
       {"f00000500", "f00059800"},
       {"0.500", "59.800"},
       "kept 2 of 3 frames"},
      {"[0,1500]", std::nullopt, {"f00000000"}, {"0.000"}, "kept 1 of 2 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenes);
    fs::remove(job_dir_ / "source.json");
    set_inputs(c.scenes, c.duration_ms);
    StillWritingRunner runner;
    for (std::size_t i = 0; i < c.seeks.size(); ++i)
      runner.stills[c.seeks[i]] = {noise_jpeg(static_cast<std::uint32_t>(i))};

    ASSERT_TRUE(run_stage(runner).has_value());

    EXPECT_EQ(runner.seeks, std::vector<std::vector<std::string>>{c.seeks});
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
  for (records::Depth depth : {records::Depth::thorough, records::Depth::fast}) {
    SCOPED_TRACE(static_cast<int>(depth));
    job_.options.depth = depth;
    StillWritingRunner runner;
    for (std::uint32_t i = 0; i < 40; ++i)
      runner.stills[fmt::format("{}.500", i * 15)] = {noise_jpeg(i)};

    ASSERT_TRUE(run_stage(runner).has_value());

    ASSERT_EQ(runner.seeks.size(), 3u);  // 16, 16 and 8 stills
    EXPECT_EQ(runner.seeks[2].size(), 8u);

    const auto kept = rows();
    if (depth == records::Depth::thorough) {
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
  set_inputs("[0,10000,20000,30000,40000]", 60'000);
  StillWritingRunner runner;
  runner.stills = {{"0.500", {std::nullopt, 1}},      // ffmpeg failed
                   {"10.500", {std::nullopt, 0}},     // ffmpeg wrote nothing
                   {"20.500", {"not a picture", 0}},  // cannot be decoded
                   {"30.500", {noise_jpeg(7), 0}},
                   {"40.500", {"nor is this", 0}}};
  util::LogCapture logs;

  ASSERT_TRUE(run_stage(runner).has_value());

  // The failing still fails the batch; then each still is taken on its own.
  EXPECT_EQ(runner.seeks, (std::vector<std::vector<std::string>>{
                              {"0.500", "10.500", "20.500", "30.500", "40.500"},
                              {"0.500"},
                              {"10.500"},
                              {"20.500"},
                              {"30.500"},
                              {"40.500"}}));
  EXPECT_EQ(ids(rows()), (std::vector<std::string>{"f00030500"}));
  EXPECT_EQ(progress().back().message, "kept 1 of 1 frames");
  EXPECT_EQ(progress().size(), 6u);
  // Measured side by side, warned of in candidate order.
  std::vector<std::string> warnings;
  for (const util::LogLine& line : logs.lines())
    if (line.target == "quillory_lib::pipeline::frames" && line.level == spdlog::level::warn)
      warnings.push_back(line.message);
  EXPECT_EQ(warnings, (std::vector<std::string>{"could not analyse frame at 20500 ms",
                                                "could not analyse frame at 40500 ms"}));
  // The pictures that could not be analysed are no samples, so nothing deletes them.
  EXPECT_EQ(folder_names(job_dir_ / "frames"),
            (std::set<std::string>{"f00020500.jpg", "f00030500.jpg", "f00040500.jpg"}));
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
  runner.stills = {{"0.000", {noise_jpeg(1)}}};
  const std::size_t runs = runner.ran.size();
  EXPECT_EQ(run_stage(runner).error(), StageError::interrupted());
  EXPECT_EQ(runner.ran.size(), runs);  // stopped before running ffmpeg
  queue_.job_control(job_.id)->clear();

  // Rows that cannot be stored (a job without its row) may work next time.
  job_.id = "no-such-job";
  EXPECT_EQ(run_stage(runner).error(),
            StageError::retryable("internal error: FOREIGN KEY constraint failed"));
  // No "source.json": a video of length 0, so the still is taken at 0 ms.
  EXPECT_EQ(ids(media::load_frames(job_dir_).value()), (std::vector<std::string>{"f00000000"}));
}

TEST(StillBatches, HalfTheHardwareThreadsFromOneToFour) {
  struct Case {
    unsigned threads;
    std::size_t batches;
  };
  for (const Case& c : std::to_array<Case>(
           {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 3}, {8, 4}, {9, 4}, {64, 4}})) {
    SCOPED_TRACE(c.threads);
    EXPECT_EQ(still_batches_at_once(c.threads), c.batches);
  }
}

// The candidates go evenly to the batches that run at once, so a short list
// is not left to one process while the others idle; a long one goes 16 to a
// process.
TEST(StillBatches, EvenSharesOfAtMostSixteen) {
  struct Case {
    std::size_t candidates;
    std::size_t batches;
    std::size_t per_batch;
  };
  for (const Case& c : std::to_array<Case>({{30, 4, 8},
                                            {30, 1, 16},
                                            {31, 2, 16},
                                            {33, 2, 16},
                                            {180, 4, 16},
                                            {5, 4, 2},
                                            {3, 4, 1},
                                            {1, 1, 1},
                                            {0, 4, 1},
                                            {40, 0, 16}})) {
    SCOPED_TRACE(::testing::Message() << c.candidates << " candidates, " << c.batches);
    EXPECT_EQ(stills_per_batch(c.candidates, c.batches), c.per_batch);
  }
}

// One still process stays within its memory bound: fewer seeking inputs
// for long videos (each holds the whole sample index) and large pictures.
TEST(StillBatches, FewerStillsPerProcessForLongOrLargeVideos) {
  constexpr std::int64_t kMinute = 60'000;
  struct Case {
    StillVideo video;
    std::size_t per_process;
  };
  for (const Case& c : std::to_array<Case>({
           {{10 * kMinute, 640, 360}, 16},
           {{60 * kMinute, 640, 360}, 16},
           {{120 * kMinute, 640, 360}, 10},
           {{240 * kMinute, 640, 360}, 5},
           {{10 * kMinute, 1920, 1080}, 10},
           {{10 * kMinute, std::nullopt, std::nullopt}, 16},
           {{180 * kMinute, std::nullopt, std::nullopt}, 6},
           {{10 * kMinute, 3840, 2160}, 3},
           {{6000 * kMinute, 7680, 4320}, 1},
       })) {
    SCOPED_TRACE(::testing::Message()
                 << c.video.duration_ms << " ms, " << c.video.width.value_or(0) << " wide");
    EXPECT_EQ(stills_per_process(c.video), c.per_process);
  }
  EXPECT_EQ(stills_per_batch(180, 4, 5), 5u);
  EXPECT_EQ(stills_per_batch(180, 4, 0), 1u);
}

// The batches at once together stay within a quarter of the computer's
// memory; a count set in the services wins.
TEST(StillBatches, NoMoreAtOnceThanMemoryHolds) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  const std::size_t by_cores = still_batches_at_once(platform::usable_processors());
  struct Case {
    std::optional<std::uint64_t> memory;
    std::size_t set;
    std::size_t at_once;
  };
  for (const Case& c : std::to_array<Case>({{1 * kGiB, 0, 1},
                                            {std::min<std::uint64_t>(by_cores, 3) * 1600 << 20, 0,
                                             std::min<std::size_t>(by_cores, 3)},
                                            {64 * kGiB, 0, by_cores},
                                            {std::nullopt, 0, by_cores},
                                            {1 * kGiB, 3, 3}})) {
    platform::FixedSystemInfo system(c.memory);
    PipelineServices services;
    services.system = &system;
    services.still_batches = c.set;
    EXPECT_EQ(still_batches_at_once(services), c.at_once);
  }
}

// Candidates every `step_ms` from 0, `count` of them, as "scenes.json" holds them.
std::string scenes_every(std::int64_t step_ms, int count) {
  std::string scenes = "[";
  for (int i = 0; i < count; ++i) scenes += (i ? "," : "") + std::to_string(i * step_ms);
  return scenes + "]";
}

// What a frames run leaves for the user: the list, and every kept picture.
struct StageOutcome {
  std::string frames_json;
  std::map<std::string, std::string> pictures;  // by file name
  std::vector<jobs::JobProgress> progress;
  bool operator==(const StageOutcome&) const = default;
};

TEST_F(FramesStageTest, BatchesSideBySideGiveWhatOneAfterAnotherGives) {
  use_fixture_video();
  set_inputs(scenes_every(2'000, 40), 80'000);  // batches of 16, 16 and 8
  std::vector<StageOutcome> outcomes;
  for (std::size_t batches : {1u, 3u}) {
    SCOPED_TRACE(batches);
    services_.still_batches = batches;
    const std::size_t earlier_events = progress().size();
    RecordingRunner runner;

    ASSERT_TRUE(run_stage(runner).has_value());

    EXPECT_EQ(runner.ran.size(), 3u);
    for (const ProcessRequest& request : runner.ran) EXPECT_TRUE(request.environment.empty());
    StageOutcome outcome{read_file(job_dir_ / "frames.json"), {}, progress()};
    outcome.progress.erase(outcome.progress.begin(),
                           outcome.progress.begin() + static_cast<std::ptrdiff_t>(earlier_events));
    for (const std::string& name : folder_names(job_dir_ / "frames"))
      outcome.pictures[name] = read_file(job_dir_ / "frames" / name);
    outcomes.push_back(std::move(outcome));
  }
  EXPECT_GE(outcomes[0].pictures.size(), 2u);
  EXPECT_EQ(outcomes[0].progress.size(), 41u);
  EXPECT_TRUE(outcomes[1] == outcomes[0]);
}

TEST_F(FramesStageTest, AFailingBatchAmongOthersFallsBackToOneProcessPerStill) {
  set_inputs(scenes_every(12'500, 48), 600'000);
  const std::string failing = "250.500";  // the fifth still of the second batch
  std::vector<std::string> second_batch;
  for (int i = 16; i < 32; ++i) second_batch.push_back(fmt::format("{:.3f}", i * 12.5 + 0.5));
  std::vector<std::vector<FrameRecord>> kept;
  for (std::size_t batches : {1u, 3u}) {
    SCOPED_TRACE(batches);
    services_.still_batches = batches;
    StillWritingRunner runner;
    for (std::uint32_t i = 0; i < 48; ++i)
      runner.stills[fmt::format("{:.3f}", i * 12.5 + 0.5)] = {noise_jpeg(i)};
    runner.stills[failing] = {std::nullopt, 1};

    ASSERT_TRUE(run_stage(runner).has_value());

    // Three batches, then the failed one's sixteen stills one by one.
    ASSERT_EQ(runner.seeks.size(), 3u + 16u);
    std::vector<std::string> alone;
    for (const auto& seeks : runner.seeks)
      if (seeks.size() == 1) alone.push_back(seeks[0]);
    std::ranges::sort(alone);
    std::vector<std::string> expected = second_batch;
    std::ranges::sort(expected);
    EXPECT_EQ(alone, expected);
    EXPECT_EQ(progress().back().message, "kept 9 of 47 frames");
    kept.push_back(rows());
  }
  EXPECT_EQ(kept[1], kept[0]);
}

TEST_F(FramesStageTest, CancelEndsEveryBatchStillRunning) {
  set_inputs(scenes_every(1'000, 64), 80'000);  // four batches
  write_file(job_dir_ / "frames.json", "[]");
  services_.still_batches = 3;
  StopWaitingRunner runner;
  std::optional<std::expected<void, StageError>> result;
  {
    std::jthread stage([&] { result = run_stage(runner); });
    ASSERT_TRUE(runner.wait_for_runs(3));
    queue_.job_control(job_.id)->request_cancel();
  }  // joined: the stage has ended

  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::unexpected(StageError::interrupted()));
  EXPECT_EQ(runner.began(), 3);  // the fourth batch never started
  EXPECT_EQ(runner.saw_stop(), 3);
  EXPECT_EQ(read_file(job_dir_ / "frames.json"), "[]");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(progress().empty());
}

// The outcome of a frames run as the user gets it, with the progress events
// it sent after the first `earlier_events`.
StageOutcome outcome_of(const fs::path& job_dir, std::vector<jobs::JobProgress> progress,
                        std::size_t earlier_events) {
  StageOutcome outcome{read_file(job_dir / "frames.json"), {}, std::move(progress)};
  outcome.progress.erase(outcome.progress.begin(),
                         outcome.progress.begin() + static_cast<std::ptrdiff_t>(earlier_events));
  for (const std::string& name : folder_names(job_dir / "frames"))
    outcome.pictures[name] = read_file(job_dir / "frames" / name);
  return outcome;
}

// The seeks of every still the runs asked for, sorted.
std::vector<std::string> seeks_of(const std::vector<ProcessRequest>& runs) {
  std::vector<std::string> seeks;
  for (const ProcessRequest& run : runs)
    for (std::size_t i = 0; i + 1 < run.args.size(); ++i)
      if (run.args[i] == "-ss") seeks.push_back(run.args[i + 1]);
  std::ranges::sort(seeks);
  return seeks;
}

TEST_F(FramesStageTest, StillsTakenAheadAreMovedInAndOnlyTheRestTaken) {
  use_fixture_video();
  set_inputs(scenes_every(2'000, 40), 80'000);
  services_.still_batches = 3;
  RecordingRunner alone;
  ASSERT_TRUE(run_stage(alone).has_value());
  const StageOutcome expected = outcome_of(job_dir_, progress(), 0);

  const std::size_t earlier_events = progress().size();
  RecordingRunner ahead_runner, stage_runner;
  std::vector<std::int64_t> moments;
  for (std::int64_t m = 0; m < 34 * 2'000; m += 2'000) moments.push_back(m);
  {
    StillsAhead ahead(ahead_runner, "/usr/bin/ffmpeg", job_dir_, std::nullopt, 80'000, 3,
                      kStillsPerRun, {});
    ahead.offer(std::span(moments).first(20));  // one batch, four left queued
    ahead.offer(std::span(moments).subspan(20));
    ahead.finish();
    EXPECT_EQ(ahead.taken().size(), 32u);  // two batches of 16; two stills left queued
    for (const ProcessRequest& request : ahead_runner.ran) EXPECT_TRUE(request.environment.empty());

    ASSERT_TRUE(run_stage(stage_runner, &ahead).has_value());
    EXPECT_TRUE(fs::exists(job_dir_ / kStillsAheadFolder));
  }
  EXPECT_FALSE(fs::exists(job_dir_ / kStillsAheadFolder));
  EXPECT_TRUE(outcome_of(job_dir_, progress(), earlier_events) == expected);
  std::vector<std::string> rest;
  for (int i = 32; i < 40; ++i) rest.push_back(fmt::format("{:.3f}", i * 2.0 + 0.5));
  EXPECT_EQ(seeks_of(stage_runner.ran), rest);
}

TEST_F(FramesStageTest, StillsOfAFailedBatchAheadAreTakenByTheStage) {
  set_inputs(scenes_every(12'500, 32), 600'000);
  auto script = [](StillWritingRunner& runner) {
    for (std::uint32_t i = 0; i < 32; ++i)
      runner.stills[fmt::format("{:.3f}", i * 12.5 + 0.5)] = {noise_jpeg(i)};
    runner.stills["50.500"] = {std::nullopt, 1};  // fails its batch, whichever runs it
  };
  StillWritingRunner alone;
  script(alone);
  ASSERT_TRUE(run_stage(alone).has_value());
  const std::vector<FrameRecord> expected = rows();

  StillWritingRunner ahead_runner, stage_runner;
  script(ahead_runner);
  script(stage_runner);
  std::vector<std::int64_t> moments;
  for (int i = 0; i < 32; ++i) moments.push_back(i * 12'500);
  StillsAhead ahead(ahead_runner, "/usr/bin/ffmpeg", job_dir_, std::nullopt, 600'000, 2,
                    kStillsPerRun, {});
  ahead.offer(moments);  // two batches at once; the first holds the failing still
  ahead.finish();
  std::set<std::int64_t> second_batch;
  for (int i = 16; i < 32; ++i) second_batch.insert(i * 12'500 + 500);
  EXPECT_EQ(ahead.taken(), second_batch);
  ASSERT_TRUE(run_stage(stage_runner, &ahead).has_value());

  EXPECT_EQ(rows(), expected);
  // The stage took the failed batch's stills as its own: together, then one
  // by one; the others it moved in.
  ASSERT_EQ(stage_runner.seeks.size(), 1u + 16u);
  EXPECT_EQ(stage_runner.seeks.front().size(), 16u);
  EXPECT_EQ(stage_runner.seeks.front().front(), "0.500");
}

}  // namespace
}  // namespace quillory::pipeline
