// The scene pass started ahead of the scenes stage: the dispatcher starts it
// with the audio stage, the scenes stage takes its outcome, and a job's end
// or stop request ends it. ffmpeg is scripted; the scene pass is held until
// the test lets it go, so it is surely running beside the audio stage.
#include "pipeline/intake/early_scene_pass.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "jobs/folder.hpp"
#include "pipeline/frames/stills_ahead.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "pipeline/runner.hpp"
#include "support/eventually.hpp"

namespace quillory::pipeline {
namespace early_scene_pass_test {

using jobs::StageError;
using records::Stage;

constexpr std::string_view kSource =
    R"({"title":"t","duration_ms":40000,"uploader":null,"language":null,"chapters":[],)"
    R"("subtitle_langs":[],"auto_caption_langs":[],"webpage_url":null,"is_live":false})";

bool is_scene_search(const ProcessRequest& request) {
  return std::ranges::find(request.args, "select='gt(scene,0.3)',showinfo") != request.args.end();
}

bool is_still_batch(const ProcessRequest& request) {
  return std::ranges::find(request.args, "-ss") != request.args.end();
}

// Answers the audio extraction and still batches at once (writing no
// still); the scene search prints its showinfo lines and then waits until
// it is let go (success) or stopped (interrupted), as the real runner ends
// a stopped run.
class HeldSceneSearch final : public ProcessRunner {
 public:
  std::vector<std::string> lines = {"[Parsed_showinfo_1 @ 0x1] n:0 pts:25000 pts_time:25.0",
                                    "[Parsed_showinfo_1 @ 0x1] n:1 pts:2 pts_time:2.0004"};

  std::expected<ProcessOutput, StageError> run(const ProcessRequest& request,
                                               const LineCallback& on_line,
                                               const util::CancelToken& stop) override {
    const bool scenes = is_scene_search(request);
    {
      std::lock_guard lock(mu_);
      ran_.push_back(scenes                    ? "scenes"
                     : is_still_batch(request) ? fmt::format("stills {}", seeks(request))
                                               : "audio");
    }
    if (!scenes) return ProcessOutput{.code = 0, .success = true};
    for (const std::string& line : lines) on_line(line);
    std::unique_lock lock(mu_);
    while (!released_) {
      if (stop.cancelled()) {
        stopped_ = true;
        return std::unexpected(StageError::interrupted());
      }
      changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return ProcessOutput{.code = 0, .success = true};
  }

  // As new: nothing ran, nothing let go.
  void reset() {
    std::lock_guard lock(mu_);
    ran_.clear();
    released_ = stopped_ = false;
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> ran() const {
    std::lock_guard lock(mu_);
    return ran_;
  }
  bool stopped() const {
    std::lock_guard lock(mu_);
    return stopped_;
  }
  bool released() const {
    std::lock_guard lock(mu_);
    return released_;
  }

 private:
  // The seeks of a still batch, joined by spaces.
  static std::string seeks(const ProcessRequest& request) {
    std::string out;
    for (std::size_t i = 0; i + 1 < request.args.size(); ++i)
      if (request.args[i] == "-ss") out += (out.empty() ? "" : " ") + request.args[i + 1];
    return out;
  }

  mutable std::mutex mu_;  // guards the members below
  std::condition_variable changed_;
  std::vector<std::string>
      ran_;  // "audio", "scenes" or "stills" and seeks, in the order they began
  bool released_ = false;
  bool stopped_ = false;
};

class EarlyScenePassTest : public testing::MediaStageTest {
 protected:
  void SetUp() override {
    services_.processes = &held_;
    services_.scene_spans = 1;  // one scripted search; its spans are tested on real media
  }

  void make_video_job(records::JobOptions options = {}, std::string_view source = kSource) {
    make_job("/videos/talk.mp4", records::SourceKind::file, std::move(options));
    testing::write_file(job_dir() / "source.json", source);
    testing::write_file(job_dir() / "audio.wav", std::string(100, 'a'));  // as ffmpeg leaves it
  }

  std::expected<void, StageError> run(Stage stage) {
    auto ctx = context(stage);
    return runner_.run_stage(*ctx);
  }

  HeldSceneSearch held_;
  PipelineServices services_ = services();
  PipelineRunner runner_{services_};
};

TEST_F(EarlyScenePassTest, TheAudioStageStartsTheSearchAndTheScenesStageTakesItsCuts) {
  make_video_job();
  ASSERT_TRUE(run(Stage::audio));  // ends while the search still runs
  EXPECT_TRUE(testing::eventually([&] { return held_.ran().size() == 2; }));
  EXPECT_FALSE(held_.stopped());
  held_.release();
  ASSERT_TRUE(run(Stage::scenes));
  EXPECT_EQ(testing::read_file(job_dir() / "scenes.json"), "[0,2000,25000]");
  auto ran = held_.ran();
  std::ranges::sort(ran);                                         // the two start side by side
  EXPECT_EQ(ran, (std::vector<std::string>{"audio", "scenes"}));  // not searched again

  // A scenes stage run again (a retry) searches for itself.
  held_.release();
  ASSERT_TRUE(run(Stage::scenes));
  EXPECT_EQ(held_.ran().size(), 3u);
}

TEST_F(EarlyScenePassTest, NoSearchAheadWhenTheJobNeedsNoneOrHasItsScenes) {
  struct Case {
    std::string name;
    records::JobOptions options;
    bool scenes_done;
  };
  for (const Case& c : std::vector<Case>{{"generated pictures", {.ai_images = true}, false},
                                         {"scenes done", {}, true}}) {
    SCOPED_TRACE(c.name);
    make_video_job(c.options);
    if (c.scenes_done) {
      testing::write_file(jobs::stage_marker_path(job_dir(), Stage::scenes), "");
      testing::write_file(job_dir() / "scenes.json", "[0]");
    }
    ASSERT_TRUE(run(Stage::audio));
    runner_.job_run_ended(job_);
    EXPECT_EQ(held_.ran(), std::vector<std::string>{"audio"});
    std::filesystem::remove_all(job_dir());
    ASSERT_TRUE(db::delete_job_row(pool_, job_.id));
    held_.reset();
  }
}

TEST_F(EarlyScenePassTest, TheJobsEndOrAPauseStopsTheSearch) {
  make_video_job();
  ASSERT_TRUE(run(Stage::audio));
  ASSERT_TRUE(testing::eventually([&] { return held_.ran().size() == 2; }));
  runner_.job_run_ended(job_);  // returns once the search has ended
  EXPECT_TRUE(held_.stopped());
  EXPECT_FALSE(std::filesystem::exists(job_dir() / "scenes.json"));

  // A pause while the search runs ends the scenes stage as the stage's own
  // search would.
  held_.reset();
  ASSERT_TRUE(run(Stage::audio));
  ASSERT_TRUE(testing::eventually([&] { return held_.ran().size() == 2; }));
  control_->request_pause();
  auto scenes = run(Stage::scenes);
  ASSERT_FALSE(scenes);
  EXPECT_EQ(scenes.error().kind(), StageError::Kind::interrupted);
  EXPECT_TRUE(held_.stopped());
  EXPECT_FALSE(std::filesystem::exists(job_dir() / "scenes.json"));
  runner_.job_run_ended(job_);
  EXPECT_FALSE(std::filesystem::exists(job_dir() / kStillsAheadFolder));
}

TEST_F(EarlyScenePassTest, StillsOfSettledScenesAreTakenWhileTheSearchRuns) {
  // 400 s; a cut at 330 s settles the moments 0, 20, ... 300 s: one batch.
  std::string source(kSource);
  source.replace(source.find("40000"), 5, "400000");
  make_video_job({}, source);
  held_.lines = {"[Parsed_showinfo_1 @ 0x1] n:0 pts:8250 pts_time:330"};
  ASSERT_TRUE(run(Stage::audio));
  std::optional<std::expected<void, StageError>> scenes;
  std::jthread stage([&] { scenes = run(Stage::scenes); });
  std::string settled_seeks;
  for (int s = 0; s <= 300; s += 20) settled_seeks += fmt::format("{}{}.500", s ? " " : "", s);
  ASSERT_TRUE(testing::eventually([&] { return held_.ran().size() == 3; }));
  EXPECT_EQ(held_.ran().back(), "stills " + settled_seeks);
  EXPECT_FALSE(held_.released());  // taken while the search still ran
  held_.release();
  stage.join();
  ASSERT_TRUE(scenes && *scenes);
  EXPECT_EQ(testing::read_file(job_dir() / "scenes.json"),
            "[0,20000,40000,60000,80000,100000,120000,140000,160000,180000,200000,220000,"
            "240000,260000,280000,300000,330000,350000,370000]");
  EXPECT_EQ(held_.ran().size(), 3u);  // the open last scene waits for the frames stage
}

}  // namespace early_scene_pass_test
}  // namespace quillory::pipeline
