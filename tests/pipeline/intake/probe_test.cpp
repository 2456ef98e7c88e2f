/*
 * Checks what the probe stage learns about a job's video and where it stores it, with scripted
 * replies in place of yt-dlp and ffprobe. A test stores a job, queues a reply for each program the
 * stage should start, in starting order, and runs the stage. The outcome is then read from the
 * returned error, the job row, source.json in the job folder, the progress events and the command
 * lines recorded in runner_.ran. Files and recorded runs stay until a test removes them, so a
 * second run in the same test starts from what the first one left.
 */
#include "pipeline/intake/probe.hpp"

#include <gtest/gtest.h>

#include "media/source_info.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace probe_test {

namespace fs = std::filesystem;
using jobs::StageError;
using records::SourceKind;
using Reply = testing::FakeProcessRunner::Reply;

constexpr std::string_view kLink = "https://www.youtube.com/watch?v=abc";

class ProbeStageTest : public testing::MediaStageTest {
 protected:
  // Builds a new context on each call, so a test can run the stage several times on one job.
  std::expected<void, StageError> run() {
    auto ctx = context(records::Stage::probe);
    return run_probe_stage(services(), *ctx);
  }
  // Reads the row back from the database instead of using job_, to see what the stage really
  // stored. The row must exist, as the result is dereferenced unchecked.
  records::Job stored() { return *db::fetch_job(pool_, job_.id); }
  bool wrote_source_info() { return fs::exists(job_dir() / "source.json"); }
};

TEST_F(ProbeStageTest, LinkWritesSourceInfoAndTheJobRow) {
  make_job(std::string(kLink), SourceKind::youtube);
  // The JSON object is cut across two output lines, so it parses only if the stage puts the
  // captured lines back together. The length is in seconds: 63.5 becomes 63500 ms.
  runner_.replies.push_back(
      Reply{.stdout_lines = {R"({"title":"Talk","duration":63.5,"subtitles":{"en":[{}]},)",
                             R"("webpage_url":"https://www.youtube.com/watch?v=abc"})"}});
  ASSERT_TRUE(run());

  ASSERT_EQ(runner_.ran.size(), 1u);
  EXPECT_EQ(runner_.ran[0].program, program_path(sidecar::Sidecar::yt_dlp));
  EXPECT_EQ(runner_.ran[0].args, build_metadata_args(kLink).value());
  EXPECT_EQ(runner_.ran[0].capture, CaptureStdout::yes);
  auto info = media::load_source_info(job_dir());
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(*info, (media::SourceInfo{.title = "Talk",
                                      .duration_ms = 63500,
                                      .subtitle_langs = {"en"},
                                      .webpage_url = "https://www.youtube.com/watch?v=abc"}));
  EXPECT_EQ(stored().title, "Talk");
  EXPECT_EQ(stored().duration_ms, 63500);
  // Exactly one event is expected, and it already carries the title found by this run.
  EXPECT_EQ(events_->of<jobs::JobProgress>(),
            (std::vector<jobs::JobProgress>{{job_.id, records::Stage::probe, 1.0 / 14, "Talk"}}));
}

TEST_F(ProbeStageTest, LinkFailuresWriteNothing) {
  struct Case {
    std::string_view name;
    Reply reply;
    StageError error;
  };
  // An exit code of 0 is not enough to pass: the live stream and the empty output are refused
  // although the program did not fail. An interruption must come back unchanged, not turned into a
  // permanent error.
  for (auto& c : std::to_array<Case>({
           {"live stream", Reply{.stdout_lines = {R"({"title":"Now","is_live":true})"}},
            StageError::permanent("live streams can't be processed until they have ended")},
           {"private video",
            Reply{.stderr_lines = {"ERROR: [youtube] abc: Private video"}, .code = 1},
            StageError::permanent("This video is private or needs you to be signed in, so "
                                  "Quillory can't access it.")},
           {"nothing printed", Reply{},
            StageError::permanent(
                "unexpected yt-dlp output: EOF while parsing a value at line 1 column 0")},
           {"stopped", Reply{.error = StageError::interrupted()}, StageError::interrupted()},
       })) {
    SCOPED_TRACE(c.name);
    make_job(std::string(kLink), SourceKind::youtube);
    runner_.replies.push_back(c.reply);
    EXPECT_EQ(run().error(), c.error);
    EXPECT_FALSE(wrote_source_info());
    EXPECT_EQ(stored().title, std::nullopt);
    EXPECT_TRUE(events_->of<jobs::JobProgress>().empty());
    // make_job gives every job the same id, so this row has to go before the next case inserts its
    // own.
    ASSERT_TRUE(db::delete_job_row(pool_, job_.id));
  }
}

TEST_F(ProbeStageTest, RefusedBeforeAnyProgramRuns) {
  make_job(std::nullopt, std::nullopt);
  EXPECT_EQ(run().error(), StageError::permanent("job has no source"));
  ASSERT_TRUE(db::delete_job_row(pool_, job_.id));

  // Not a web link: never handed to the downloader, where it could read as an option.
  make_job("--exec=touch /tmp/x", SourceKind::direct);
  EXPECT_EQ(run().error(), StageError::permanent(std::string(unsupported_link_message())));
  ASSERT_TRUE(db::delete_job_row(pool_, job_.id));

  // Removed last, so that the two refusals above happen with the program in place and are due to
  // the source alone. The probe cache still remembers this path, yet the missing file must be
  // noticed.
  fs::remove(program_path(sidecar::Sidecar::yt_dlp));
  make_job(std::string(kLink), SourceKind::youtube);
  EXPECT_EQ(run().error(),
            StageError::permanent(
                "yt-dlp is missing from this installation. Reinstall Quillory to repair it."));
  // Nothing clears the list in between, so this covers all three refusals.
  EXPECT_TRUE(runner_.ran.empty());
}

TEST_F(ProbeStageTest, LocalFileThroughFfprobe) {
  fs::path video = dir_ / "videos" / "My talk.final.mp4";
  // The content is never read as video here, but the file has to exist, or the stage refuses it
  // before starting ffprobe.
  testing::write_file(video, "a video");
  make_job(video.string(), SourceKind::file);
  // The tags hold no title, so it comes from the file name, which loses only its last extension:
  // "My talk.final.mp4" gives "My talk.final".
  runner_.replies.push_back(Reply{.stdout_lines = {
                                      R"({"streams":[{"codec_type":"video"}],)",
                                      R"("format":{"duration":"2.000000","tags":{}}})",
                                  }});
  ASSERT_TRUE(run());
  EXPECT_EQ(runner_.ran[0].program, program_path(sidecar::Sidecar::ffprobe));
  EXPECT_EQ(runner_.ran[0].args, ffprobe_args(video).value());
  // The explicit "file:" prefix makes ffprobe take the rest as a path, even if it holds a colon or
  // starts with a dash.
  EXPECT_EQ(runner_.ran[0].args.back(), "file:" + video.string());
  EXPECT_EQ(stored().title, "My talk.final");
  EXPECT_EQ(stored().duration_ms, 2000);

  // ffprobe's own words go to the log; the user reads one sentence.
  runner_.replies.push_back(
      Reply{.stderr_lines = {"first", "videos/My talk.final.mp4: Invalid data"}, .code = 1});
  // Clears the first run's result, so that the check at the end proves neither failing run wrote
  // one.
  fs::remove(job_dir() / "source.json");
  {
    util::LogCapture logs;
    EXPECT_EQ(
        run().error(),
        StageError::permanent("This file is not a video Quillory can read. Choose another file."));
    // The error lines are joined with " | " into a single warning, after the exit code.
    const std::vector<util::LogLine> expected{
        {"quillory_lib::pipeline::probe", spdlog::level::warn,
         "ffprobe failed (exit code: 1): first | videos/My talk.final.mp4: Invalid data"}};
    EXPECT_EQ(logs.lines(), expected);
  }
  // ffprobe succeeds this time; the refusal comes from the streams it lists, none of which is
  // video.
  runner_.replies.push_back(Reply{.stdout_lines = {R"({"streams":[{"codec_type":"audio"}]})"}});
  EXPECT_EQ(run().error(), StageError::permanent("this file has no video track"));
  EXPECT_FALSE(wrote_source_info());
}

// A file whose header tells no usable length has its chosen stream's
// packets counted; when they tell none either, the user hears so.
TEST_F(ProbeStageTest, LengthCountedWhenTheHeaderGivesNone) {
  const fs::path video = dir_ / "videos" / "talk.webm";
  testing::write_file(video, "a video");
  make_job(video.string(), SourceKind::file);
  // Neither length is usable: the stream says "N/A", and "nan" is text that many number parsers
  // accept. The video is stream 1, behind the audio, so a stage that counted the first stream
  // would be caught below.
  const Reply no_length{.stdout_lines = {
                            R"({"streams":[{"index":0,"codec_type":"audio"},)",
                            R"({"index":1,"codec_type":"video","duration":"N/A"}],)",
                            R"("format":{"duration":"nan"}})",
                        }};
  // Each line is a packet's start and duration in seconds. The length is the latest end, 61.9 +
  // 0.1 = 62 s, and not that of the last line, which starts at 12 s. Lines with "N/A" must not
  // spoil the result.
  runner_.replies = {no_length, Reply{.stdout_lines = {"0.000000,0.033000", "N/A,0.033000",
                                                       "61.900000,0.100000", "12.000000,N/A"}}};
  ASSERT_TRUE(run());
  ASSERT_EQ(runner_.ran.size(), 2u);
  EXPECT_EQ(runner_.ran[1].args, ffprobe_packet_args(video, "1").value());
  EXPECT_EQ(stored().duration_ms, 62'000);
  EXPECT_EQ(media::load_source_info(job_dir())->duration_ms, 62'000);

  fs::remove(job_dir() / "source.json");
  runner_.ran.clear();
  runner_.replies = {no_length, Reply{.stdout_lines = {"N/A,N/A"}}};
  EXPECT_EQ(run().error(), StageError::permanent(std::string(kUnknownVideoLength)));
  // A failed packet count gives the same sentence as one without times, since the first ffprobe
  // run did read the file.
  runner_.replies = {no_length, Reply{.stderr_lines = {"broken"}, .code = 1}};
  EXPECT_EQ(run().error(), StageError::permanent(std::string(kUnknownVideoLength)));
  EXPECT_FALSE(wrote_source_info());
}

// A file gone from where the job was started with it is named, not
// called unreadable; ffprobe is not even asked.
TEST_F(ProbeStageTest, LocalFileMovedOrDeleted) {
  const fs::path video = dir_ / "videos" / "talk.mp4";
  // The path is stored without the file ever being created, which looks to the stage like a file
  // that has gone.
  make_job(video.string(), SourceKind::file);
  EXPECT_EQ(run().error(), StageError::permanent("The video file \"" + video.string() +
                                                 "\" was moved or deleted."));
  EXPECT_TRUE(runner_.ran.empty());
  EXPECT_FALSE(wrote_source_info());
}

}  // namespace probe_test
}  // namespace quillory::pipeline
