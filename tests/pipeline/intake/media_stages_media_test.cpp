// The probe, download and captions stages with the real yt-dlp, ffprobe and
// ffmpeg, against a loopback video page and fixture media.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "fixtures/built_fixtures.hpp"
#include "media/source_info.hpp"
#include "media/vtt.hpp"
#include "peers/video_page.hpp"
#include "pipeline/intake/captions.hpp"
#include "pipeline/intake/download.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "pipeline/intake/probe.hpp"
#include "pipeline/intake/scenes.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using jobs::StageError;
using records::SourceKind;
using testing::read_file;

constexpr std::string_view kCaptions =
    "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHello from the loopback page.\n\n"
    "00:00:01.500 --> 00:00:02.000\nSecond line.\n";

class MediaStagesTest : public testing::MediaStageTest {
 protected:
  void SetUp() override {
    // The downloader must reach the loopback page directly and keep its
    // cache out of the user's home.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    // The downloader reads "-o" as a template: unescaped, "%%" would become
    // "%" and "%(id)s" the video's id, and the files would land elsewhere.
    projects_ = dir_ / "50%% done %(id)s" / "projects";
    processes_ = &system_runner_;
    folders_ = {dir_ / "data", "/usr/bin"};
    video_bytes_ = read_file(testing::fixture_file("clip.mp4"));
    ASSERT_FALSE(video_bytes_.empty());
    page_ = std::make_unique<peers::VideoPageServer>(video_bytes_, std::string(kCaptions));
  }

  std::expected<void, StageError> run(records::Stage stage) {
    auto ctx = context(stage);
    switch (stage) {
      case records::Stage::probe: return run_probe_stage(services(), *ctx);
      case records::Stage::download: return run_download_stage(services(), *ctx);
      default: return run_subtitles_stage(services(), *ctx);
    }
  }

  SystemProcessRunner system_runner_;
  std::string video_bytes_;
  std::unique_ptr<peers::VideoPageServer> page_;
};

TEST_F(MediaStagesTest, LinkProbeCaptionsAndOwnVideoDownload) {
  make_job(page_->page_url(), SourceKind::direct, {.own_video = true});
  auto probed = run(records::Stage::probe);
  ASSERT_TRUE(probed) << probed.error().text();
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info) << info.error().text();
  // The downloader numbers the page's videos: "Loopback talk (1)".
  EXPECT_TRUE(info->title.starts_with(peers::kVideoPageTitle)) << info->title;
  EXPECT_EQ(info->subtitle_langs, std::vector<std::string>{"en"});
  EXPECT_EQ(info->webpage_url, page_->page_url());
  EXPECT_FALSE(info->is_live);
  EXPECT_EQ(db::fetch_job(pool_, job_.id)->title, info->title);

  auto captioned = run(records::Stage::subtitles);
  ASSERT_TRUE(captioned) << captioned.error().text();
  auto vtt = read_file(job_dir() / "subs.vtt");
  EXPECT_EQ(media::parse_captions(vtt),
            (std::vector<media::Segment>{{500, 1500, "Hello from the loopback page.", {}},
                                         {1500, 2000, "Second line.", {}}}));
  EXPECT_FALSE(fs::exists(job_dir() / "subs.auto"));

  auto downloaded = run(records::Stage::download);
  ASSERT_TRUE(downloaded) << downloaded.error().text();
  EXPECT_EQ(read_file(job_dir() / "video.mp4"), video_bytes_);
  auto progress = events_->of<jobs::JobProgress>();
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back().progress, 2.0 / 14);
}

// A link straight to a video file has no known height; the format filter
// must still accept it.
TEST_F(MediaStagesTest, DirectVideoFileLinkDownloads) {
  make_job(page_->video_file_url(), SourceKind::direct, {.own_video = true});
  auto probed = run(records::Stage::probe);
  ASSERT_TRUE(probed) << probed.error().text();
  auto downloaded = run(records::Stage::download);
  ASSERT_TRUE(downloaded) << downloaded.error().text();
  EXPECT_EQ(read_file(job_dir() / "video.mp4"), video_bytes_);
  // The later stages need the length; the downloaded file tells it when the
  // site did not.
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info);
  EXPECT_GT(info->duration_ms, 0);
  EXPECT_EQ(db::fetch_job(pool_, job_.id)->duration_ms, info->duration_ms);
}

TEST_F(MediaStagesTest, DownloaderFailuresReachTheUserAsSentences) {
  make_job(page_->no_video_url(), SourceKind::direct);
  EXPECT_EQ(run(records::Stage::probe).error(),
            StageError::permanent(std::string(unsupported_link_message())));
  ASSERT_TRUE(db::delete_job_row(pool_, job_.id));

  make_job(page_->forbidden_url(), SourceKind::direct);
  EXPECT_EQ(
      run(records::Stage::probe).error(),
      StageError::retryable("Couldn't reach the video site. Check your internet connection."));
  EXPECT_FALSE(fs::exists(job_dir() / "source.json"));
}

TEST_F(MediaStagesTest, PauseDuringTheDownloadEndsIt) {
  make_job(page_->page_url(), SourceKind::direct, {.own_video = true});
  // The video stalls after its first half until the server stops.
  size_t half = video_bytes_.size() / 2;
  page_->server().enqueue(
      {"GET", "/media/loopback-talk.mp4"},
      peers::Reply{.headers = {{"Content-Type", "video/mp4"}},
                   .chunks = {video_bytes_.substr(0, half), video_bytes_.substr(half)},
                   .stall_after = 1});
  // yt-dlp can take a long while to start on a busy machine: wait for its
  // media request until the stage ends rather than for a fixed time.
  std::jthread pauser([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      for (const auto& r : page_->server().requests()) {
        if (r.path == "/media/loopback-talk.mp4") {
          control_->request_pause();
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_EQ(run(records::Stage::download).error(), StageError::interrupted());
  EXPECT_TRUE(control_->stop_requested());
}

TEST_F(MediaStagesTest, LocalFilesThroughFfprobe) {
  fs::path clip = dir_ / "videos" / "my clip.final.mp4";
  fs::create_directories(clip.parent_path());
  fs::copy_file(testing::fixture_file("clip.mp4"), clip);
  make_job(clip.string(), SourceKind::file);
  auto probed = run(records::Stage::probe);
  ASSERT_TRUE(probed) << probed.error().text();
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (media::SourceInfo{.title = "my clip.final",
                                      .duration_ms = 2000,
                                      .video_stream = 0,
                                      .video_width = 320,
                                      .video_height = 240}));
  auto placed = run(records::Stage::download);
  ASSERT_TRUE(placed) << placed.error().text();
  EXPECT_TRUE(fs::equivalent(clip, job_dir() / "video.mp4"));
  ASSERT_TRUE(db::delete_job_row(pool_, job_.id));

  make_job(testing::fixture_file("audio_only.m4a").string(), SourceKind::file);
  EXPECT_EQ(run(records::Stage::probe).error(),
            StageError::permanent("this file has no video track"));
  ASSERT_TRUE(db::delete_job_row(pool_, job_.id));

  fs::path text = dir_ / "-notes.mp4";
  testing::write_file(text, "not a video at all");
  make_job(text.string(), SourceKind::file);
  util::LogCapture logs;
  auto refused = run(records::Stage::probe);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), StageError::permanent(std::string(kNotAVideoFile)));
  // ffprobe's last error lines, which name the input as it was given, reach the log only.
  const std::vector<util::LogLine> lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& logged = lines[0].message;
  EXPECT_TRUE(logged.starts_with("ffprobe failed (exit code: 1): ")) << logged;
  EXPECT_TRUE(
      logged.ends_with("file:" + text.string() + ": Invalid data found when processing input"))
      << logged;
}

// A video that plays fine but whose header and stream tell no length: the
// probe counts its packets, and the stages after it work from that.
TEST_F(MediaStagesTest, ALengthNoHeaderTellsIsCounted) {
  make_job(testing::fixture_file("no_length.mkv").string(), SourceKind::file);
  auto probed = run(records::Stage::probe);
  ASSERT_TRUE(probed) << probed.error().text();
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->duration_ms, 3000);
  EXPECT_EQ(db::fetch_job(pool_, job_.id)->duration_ms, 3000);
  ASSERT_TRUE(run(records::Stage::download));
  auto ctx = context(records::Stage::scenes);
  auto scenes = run_scenes_stage(services(), *ctx);
  ASSERT_TRUE(scenes) << scenes.error().text();
  EXPECT_EQ(testing::read_file(job_dir() / "scenes.json"), "[0,1500]");
}

}  // namespace
}  // namespace quillory::pipeline
