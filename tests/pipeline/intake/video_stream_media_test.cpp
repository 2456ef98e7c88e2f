// A file with two video streams, with the real ffprobe and ffmpeg: the
// probe chooses one, and the scene search and every still read that one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fixtures/built_fixtures.hpp"
#include "media/image.hpp"
#include "media/scenes_file.hpp"
#include "media/source_info.hpp"
#include "pipeline/frames/frames.hpp"
#include "pipeline/intake/download.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "pipeline/intake/probe.hpp"
#include "pipeline/intake/scenes.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;

class TwoVideoStreams : public testing::MediaStageTest {
 protected:
  // The real runner and the program folder are set before any stage runs, because services() hands
  // them to the stage.
  void SetUp() override {
    processes_ = &system_runner_;
    folders_ = {dir_ / "data", "/usr/bin"};
    make_job(testing::fixture_file("two_video_streams.mp4").string(), records::SourceKind::file);
  }

  // A stage other than probe and download ends up in the scenes stage, so a new stage in the
  // test's list needs its own case here.
  std::expected<void, jobs::StageError> run(records::Stage stage) {
    auto ctx = context(stage);
    switch (stage) {
      case records::Stage::probe: return run_probe_stage(services(), *ctx);
      case records::Stage::download: return run_download_stage(services(), *ctx);
      default: return run_scenes_stage(services(), *ctx);
    }
  }

  SystemProcessRunner system_runner_;
};

// Blue, orange or red: the cut stream, not the grey one listed first.
void expect_cut_stream_picture(const fs::path& still) {
  auto picture = media::decode_picture(testing::read_file(still));
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width(), 320u);
  EXPECT_EQ(picture->height(), 240u);
  // The middle pixel of the 320 by 240 picture: row 120, then three bytes for each of the 160
  // pixels to its left, so bytes 480 to 482.
  std::span<const std::uint8_t> centre = picture->row(120).subspan(160 * 3, 3);
  // The distance between the strongest and the weakest channel. Grey has nearly equal channels and
  // stays close to 0 even after JPEG rounding, while pure red would give 255.
  const int spread =
      std::max({centre[0], centre[1], centre[2]}) - std::min({centre[0], centre[1], centre[2]});
  EXPECT_GT(spread, 100) << "a grey picture";
}

TEST_F(TwoVideoStreams, ScenesAndEveryStillComeFromTheProbedStream) {
  // The order matters: the stages share one job folder, and the later checks read the source info,
  // video.mp4 and the scene list left there. The first failure ends the test.
  for (records::Stage stage :
       {records::Stage::probe, records::Stage::download, records::Stage::scenes}) {
    auto ran = run(stage);
    ASSERT_TRUE(ran) << ran.error().text();
  }
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info) << info.error().text();
  // Streams are counted from 0, so this is the second one.
  EXPECT_EQ(info->video_stream, 1);

  auto moments = media::load_scene_cuts(job_dir());
  ASSERT_TRUE(moments) << moments.error().text();
  // Two cuts give three moments, since the list also has an entry before the first cut. The cuts
  // may be off by 100 ms.
  ASSERT_EQ(moments->size(), 3u) << testing::read_file(job_dir() / "scenes.json");
  EXPECT_NEAR((*moments)[1], 2000, 100);
  EXPECT_NEAR((*moments)[2], 4000, 100);

  const media::VideoSource video{fs::absolute(job_dir() / "video.mp4"), info->video_stream};
  std::vector<StillShot> shots;
  // One time inside each scene, well away from the cuts near 2000 and 4000.
  for (std::int64_t t : {500, 2500, 4500}) shots.push_back({t, dir_ / fmt::format("{}.jpg", t)});
  auto together = run_process(
      {"/usr/bin/ffmpeg", still_batch_arguments(video, shots), CaptureStdout::no}, {}, {});
  ASSERT_TRUE(together && together->success) << (together ? together->stderr_tail : "");
  for (const StillShot& shot : shots) {
    SCOPED_TRACE(shot.time_ms);
    expect_cut_stream_picture(shot.file);
    // The same still again from a run of its own, because still_arguments and
    // still_batch_arguments each have to select the stream.
    const fs::path alone = dir_ / fmt::format("alone-{}.jpg", shot.time_ms);
    auto one =
        run_process({"/usr/bin/ffmpeg", still_arguments(video, shot.time_ms, alone)}, {}, {});
    ASSERT_TRUE(one && one->success);
    expect_cut_stream_picture(alone);
  }
}

}  // namespace
}  // namespace quillory::pipeline
