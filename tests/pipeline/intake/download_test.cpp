/*
 * Runs the download stage against a scripted process runner and checks what it leaves in the job
 * folder, the database and the event list. Each test makes a job, sets up the files, free disk
 * space and process replies it needs, then calls run(). A link job is downloaded only when its
 * options say the video is the user's own, while a file job gets its video without any process.
 * Replies are queued in the order the stage starts its programs: the downloader first, then
 * ffprobe on the file it left.
 */
#include "pipeline/intake/download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "db/jobs.hpp"
#include "db/transcript.hpp"
#include "media/source_info.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"

namespace quillory::pipeline {
namespace download_test {

namespace fs = std::filesystem;
using jobs::StageError;
using records::SourceKind;
using testing::read_file;
using testing::write_file;
using Reply = testing::FakeProcessRunner::Reply;

constexpr std::string_view kLink = "https://vimeo.com/123456";

class DownloadStageTest : public testing::MediaStageTest {
 protected:
  std::expected<void, StageError> run() {
    // A new context and a new services() value on every call let a test change disks_ or job_ and
    // run the same job again.
    auto ctx = context(records::Stage::download);
    return run_download_stage(services(), *ctx);
  }

  int64_t frame_rows() {
    auto conn = pool_.acquire();
    // count(*) gives one row even when the job has no frames, so step() must report a row and zero
    // is read as a number.
    auto stmt = (*conn)->prepare("SELECT count(*) AS n FROM frames WHERE job_id = ?1");
    stmt->bind(1, job_.id);
    EXPECT_TRUE(stmt->step().value());
    return stmt->row().integer("n");
  }

  void add_frame_row() {
    media::FrameRecord frame{
        .id = "f00000500", .timestamp_ms = 500, .path = "frames/f00000500.jpg"};
    // A row put in before the run makes a later count of 0 mean that the stage deleted it.
    // ASSERT_TRUE in this helper leaves only the helper, so the calling test would go on after a
    // failure.
    ASSERT_TRUE(db::replace_frames(pool_, job_.id, std::span(&frame, 1)));
  }

  std::vector<double> stage_fractions() {
    std::vector<double> out;
    // Turns the job's overall progress back into the stage's own fraction, the inverse of (1 +
    // fraction) / 14: an overall 1.9 / 14 comes out as 0.9.
    for (const auto& e : events_->of<jobs::JobProgress>()) out.push_back(e.progress * 14 - 1);
    return out;
  }

  bool has_no_frames_files() {
    return read_file(job_dir() / "scenes.json") == "[]" &&
           read_file(job_dir() / "frames.json") == "[]";
  }
};

TEST_F(DownloadStageTest, SomeoneElsesVideoIsNotDownloaded) {
  make_job(std::string(kLink), SourceKind::vimeo);
  add_frame_row();
  ASSERT_TRUE(run());
  EXPECT_TRUE(has_no_frames_files());
  EXPECT_EQ(frame_rows(), 0);
  EXPECT_TRUE(runner_.ran.empty());
  EXPECT_FALSE(fs::exists(job_dir() / "video.mp4"));
  auto progress = events_->of<jobs::JobProgress>();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].message, "nothing is downloaded: the text comes from the captions");
}

TEST_F(DownloadStageTest, OwnVideoIsDownloadedWithItsHighestFraction) {
  make_job(std::string(kLink), SourceKind::vimeo, {.own_video = true, .ai_images = true});
  add_frame_row();
  // The scripted downloader writes nothing; the file stands for its result.
  write_file(job_dir() / "video.mp4", "mp4 bytes");
  // 900 of 1000 gives the fraction 0.9. The later 100 of 1000 would give 0.1, and since exactly
  // two events are expected below, it must not move the progress back.
  runner_.replies.push_back(
      Reply{.stdout_lines = {"[info] start", "PROGRESS 900 1000 NA", "PROGRESS 100 1000 NA"},
            .stderr_lines = {"PROGRESS nan 1 1"}});
  ASSERT_TRUE(run());

  EXPECT_TRUE(has_no_frames_files());
  EXPECT_EQ(frame_rows(), 0);
  // The downloader, then ffprobe on what it left (which tells nothing here).
  ASSERT_EQ(runner_.ran.size(), 2u);
  EXPECT_EQ(runner_.ran[1].program, program_path(sidecar::Sidecar::ffprobe));
  EXPECT_EQ(runner_.ran[0].program, program_path(sidecar::Sidecar::yt_dlp));
  // The expected arguments come from the same builder, so this checks which link, target and
  // ffmpeg path are handed over, not the wording of the options.
  EXPECT_EQ(runner_.ran[0].args, build_download_args(kLink, job_dir() / "video.mp4",
                                                     program_path(sidecar::Sidecar::ffmpeg))
                                     .value());
  EXPECT_EQ(runner_.ran[0].capture, CaptureStdout::no);
  auto fractions = stage_fractions();
  ASSERT_EQ(fractions.size(), 2u);
  EXPECT_NEAR(fractions[0], 0.9, 1e-9);
  EXPECT_NEAR(fractions[1], 1.0, 1e-9);
}

TEST_F(DownloadStageTest, DownloaderEndings) {
  struct Case {
    std::string_view name;
    Reply reply;
    StageError error;
  };
  for (auto& c : std::to_array<Case>({
           {"exit 0 without a file", Reply{.stdout_lines = {"PROGRESS 1 1 NA"}},
            StageError::retryable("the download finished but no video file was produced")},
           {"private", Reply{.stderr_lines = {"ERROR: Private video"}, .code = 1},
            StageError::permanent("This video is private or needs you to be signed in, so "
                                  "Quillory can't access it.")},
           {"killed", Reply{.code = std::nullopt},
            StageError::retryable("The video downloader could not get this video. Try again "
                                  "later, or try the direct video URL.")},
       })) {
    SCOPED_TRACE(c.name);
    make_job(std::string(kLink), SourceKind::vimeo, {.own_video = true});
    runner_.replies.push_back(c.reply);
    EXPECT_EQ(run().error(), c.error);
    EXPECT_FALSE(fs::exists(job_dir() / "scenes.json"));
    // The loop makes a new job for each case, so the row of the finished one is removed first.
    ASSERT_TRUE(db::delete_job_row(pool_, job_.id));
  }
}

// Before the download the page's claim is all there is: it sizes the room
// test, and a refusal says it is the page's word.
TEST_F(DownloadStageTest, RoomIsCheckedFromTheClaimedLength) {
  make_job(std::string(kLink), SourceKind::vimeo, {.own_video = true});
  disks_ = platform::FixedDiskList({{"/", 2e9, 1e12}});
  // The expected sizes fit one GiB for each hour plus one more: 1 hour gives 2 GiB (2.1 GB), 99
  // hours give 100 GiB (107.4 GB). 1'000'000'000'000 ms is far over 100 hours and is counted as
  // 100, which gives 101 GiB (108.4 GB).
  const std::pair<int64_t, std::string> cases[] = {
      {3'600'000,
       "The video's page says it is 1 hour long. Not enough free disk space: this video needs "
       "about 2.1 GB and only 2.0 GB is free on /. Free up some space and retry."},
      {356'400'000,
       "The video's page says it is 99 hours long. Not enough free disk space: this video needs "
       "about 107.4 GB and only 2.0 GB is free on /. Free up some space and retry."},
      {1'000'000'000'000,
       "The video's page says it is over 100 hours long. Not enough free disk space: this video "
       "needs about 108.4 GB and only 2.0 GB is free on /. Free up some space and retry."},
  };
  for (const auto& [claimed, sentence] : cases) {
    SCOPED_TRACE(claimed);
    ASSERT_TRUE(media::save_source_info(job_dir(), {.title = "t", .duration_ms = claimed}));
    EXPECT_EQ(run().error(), StageError::permanent(sentence));
    // The refusal has to come before the downloader is started, not after it has begun to fill the
    // disk.
    EXPECT_TRUE(runner_.ran.empty());
  }
}

// Once downloaded, the file's own length replaces what the page claimed,
// in "source.json" and in the job's row.
TEST_F(DownloadStageTest, TheDownloadedFilesLengthWinsOverThePagesClaim) {
  make_job(std::string(kLink), SourceKind::vimeo, {.own_video = true});
  ASSERT_TRUE(media::save_source_info(
      job_dir(), {.title = "Talk", .duration_ms = 36'000'000, .webpage_url = std::string(kLink)}));
  ASSERT_TRUE(db::set_job_source_info(pool_, job_.id, "Talk", 36'000'000));
  write_file(job_dir() / "video.mp4", "mp4 bytes");
  runner_.replies.push_back(Reply{.stdout_lines = {"PROGRESS 1000 1000 NA"}});
  // The probe's JSON is split across two output lines and parses only when they are joined. Its
  // 60.500000 seconds become 60'500 ms in place of the claimed 10 hours, while the title and page
  // link saved earlier stay.
  runner_.replies.push_back(
      Reply{.stdout_lines = {R"({"streams":[{"index":0,"codec_type":"video"}],)",
                             R"("format":{"duration":"60.500000","tags":{}}})"}});
  ASSERT_TRUE(run());
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->duration_ms, 60'500);
  EXPECT_EQ(info->title, "Talk");
  EXPECT_EQ(info->webpage_url, kLink);
  EXPECT_EQ(info->video_stream, 0);
  EXPECT_EQ(db::fetch_job(pool_, job_.id)->duration_ms, 60'500);
}

// A length no video has counts as the longest any stage works with, not as
// hundreds of millions of gigabytes.
TEST_F(DownloadStageTest, RoomIsCheckedForAtMostTheLongestVideo) {
  fs::path source = dir_ / "talk.mp4";
  write_file(source, "a short video");
  make_job(source.string(), SourceKind::file);
  ASSERT_TRUE(
      media::save_source_info(job_dir(), {.title = "t", .duration_ms = 1'000'000'000'000'000}));
  // 200 GB is more than the 108.4 GB needed for the longest length, so the file is placed. With 2
  // GB the same job is refused, and without the sentence about a page's claim, since the source is
  // a local file.
  disks_ = platform::FixedDiskList({{"/", 200e9, 1e12}});
  auto placed = run();
  ASSERT_TRUE(placed) << placed.error().text();
  disks_ = platform::FixedDiskList({{"/", 2e9, 1e12}});
  EXPECT_EQ(run().error(),
            StageError::permanent("Not enough free disk space: this video needs about 108.4 GB "
                                  "and only 2.0 GB is free on /. Free up some space and retry."));
}

TEST_F(DownloadStageTest, LocalFileIsLinkedReplacingAnEarlierVideo) {
  fs::path source = dir_ / "talk.mp4";
  write_file(source, "the user's video");
  make_job(source.string(), SourceKind::file);
  write_file(job_dir() / "video.mp4", "an older video");
  ASSERT_TRUE(run());
  EXPECT_EQ(read_file(job_dir() / "video.mp4"), "the user's video");
  // Equal bytes could also come from a copy; equivalent() holds only if both paths lead to the
  // same file.
  EXPECT_TRUE(fs::equivalent(source, job_dir() / "video.mp4"));
  EXPECT_FALSE(fs::exists(job_dir() / "scenes.json"));
  EXPECT_TRUE(runner_.ran.empty());

  // The bytes live on under the job's video.mp4, yet a second run must still fail because the
  // source path itself is gone.
  fs::remove(source);
  EXPECT_EQ(run().error(), StageError::permanent("The video file \"" + source.string() +
                                                 "\" was moved or deleted."));
}

TEST_F(DownloadStageTest, LocalFileThroughARelativeLinkIsTheFileItself) {
  write_file(dir_ / "videos" / "talk.mp4", "the user's video");
  fs::create_symlink("videos/talk.mp4", dir_ / "talk-link.mp4");  // relative to dir_ only
  make_job((dir_ / "talk-link.mp4").string(), SourceKind::file);
  ASSERT_TRUE(run());
  // A link made to the symlink itself would carry the target "videos/talk.mp4" into the job
  // folder, where that path leads nowhere. The stage has to follow the link first.
  EXPECT_FALSE(fs::is_symlink(job_dir() / "video.mp4"));
  EXPECT_EQ(read_file(job_dir() / "video.mp4"), "the user's video");
}

TEST_F(DownloadStageTest, LocalFileThatIsNoVideoFileIsRefused) {
  struct Case {
    std::string_view name;
    std::string message;
  };
  write_file(dir_ / "empty.mp4", "");
  // Opening a pipe for reading waits until something opens it for writing, so the stage must look
  // at the file type before it reads.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mp4").c_str(), 0644), 0);
  fs::create_symlink("nowhere.mp4", dir_ / "dangling.mp4");
  make_job((dir_ / "empty.mp4").string(), SourceKind::file);
  for (const Case& c : std::to_array<Case>({
           {"empty.mp4", "could not copy the video file: the file is empty"},
           {"pipe.mp4", "could not copy the video file: it is not a regular file"},
           {"dangling.mp4",
            "The video file \"" + (dir_ / "dangling.mp4").string() + "\" was moved or deleted."},
       })) {
    SCOPED_TRACE(c.name);
    // Only job_ in memory changes; the job's row keeps the path of empty.mp4, so one job serves
    // all the cases.
    job_.source_url = (dir_.path() / c.name).string();
    EXPECT_EQ(run().error(), StageError::permanent(std::string(c.message)));
    // symlink_status looks at the entry itself. A plain exists() follows links and would miss a
    // dangling link left behind as video.mp4.
    EXPECT_FALSE(fs::exists(fs::symlink_status(job_dir() / "video.mp4")));
  }
}

TEST_F(DownloadStageTest, LocalFileWithGeneratedPicturesStillGetsItsVideo) {
  fs::path source = dir_ / "talk.mp4";
  write_file(source, "the user's video");
  // Generated pictures settle the frame lists as empty at once, but unlike a link to someone
  // else's video, the local file is still placed.
  make_job(source.string(), SourceKind::file, {.ai_images = true});
  ASSERT_TRUE(run());
  EXPECT_TRUE(has_no_frames_files());
  EXPECT_EQ(read_file(job_dir() / "video.mp4"), "the user's video");
}

}  // namespace download_test
}  // namespace quillory::pipeline
