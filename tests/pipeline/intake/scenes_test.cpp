// The scenes stage: reading ffmpeg's showinfo lines, building the
// candidate moments, and the stage with a scripted ffmpeg.
#include "pipeline/intake/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "db/jobs.hpp"
#include "media/source_info.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "pipeline/intake/probe.hpp"
#include "pipeline/intake/scene_spans.hpp"
#include "support/comma_locale.hpp"

namespace quillory::pipeline {
namespace scenes_test {

using jobs::StageError;

TEST(Scenes, ShowinfoTimes) {
  testing::CommaDecimalLocale german;  // "1.48" is 1.48 s whatever the locale
  struct Case {
    std::string_view line;
    std::optional<int64_t> ms;
  };
  // Seconds are rounded to the nearest millisecond, with halves going away from zero: 12.3456 s is
  // 12345.6 ms and gives 12346, and -0.0005 s gives -1. The first "pts_time:" decides, so a broken
  // first value is not rescued by a second one. A "nan" counts as 0, not as a missing time.
  for (auto c : std::to_array<Case>({
           {"[Parsed_showinfo_1 @ 0x55] n:   3 pts:  37000 pts_time:1.48 duration: 1", 1480},
           {"[Parsed_showinfo_1] pts_time: 2.5 pos: 10", 2500},
           {"showinfo pts_time:12.3456", 12346},
           {"showinfo pts_time:0.0005", 1},
           {"showinfo pts_time:-0.0005", -1},
           {"showinfo pts_time:+7", 7000},
           {"showinfo pts_time:nan", 0},
           {"showinfo pts_time:pts_time:3", std::nullopt},
           {"showinfo pts_time:4 pts_time:5", 4000},
           {"pts_time:1.48 without the filter name", std::nullopt},
           {"pts_time:NOPE showinfo", std::nullopt},
           {"showinfo pts_time:1.5s", std::nullopt},
           {"showinfo pts_time:+-1", std::nullopt},
           {"showinfo pts_time:", std::nullopt},
           {"showinfo pts:100", std::nullopt},
       })) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_showinfo_pts_ms(c.line), c.ms);
  }
}

// The list starts at 0, keeps each distinct cut inside the video and adds a filler every 20
// seconds within a scene. A filler needs more than 10 seconds before the scene's end: 20'000 is
// left out of a 30-second video, but stays before a cut at 31'400.
TEST(Scenes, CandidateMoments) {
  struct Case {
    std::vector<int64_t> cuts;
    int64_t duration;
    std::vector<int64_t> moments;
  };
  // Cuts may come unsorted, repeated or outside the video. With a length of 95'000 the cuts -5,
  // 95'000 and 95'001 are dropped, so the end itself is no moment. A length of zero or less still
  // yields the single moment 0.
  for (const auto& c : std::vector<Case>{
           {{}, 50'000, {0, 20'000}},
           {{}, 61'000, {0, 20'000, 40'000}},
           {{}, 30'000, {0}},
           {{31'400, 31'400}, 60'000, {0, 20'000, 31'400}},
           {{60'000, 12'345}, 95'000, {0, 12'345, 32'345, 60'000, 80'000}},
           {{-5, 95'000, 95'001, 500}, 95'000, {0, 500, 20'500, 40'500, 60'500, 80'500}},
           {{}, 1, {0}},
           {{10}, 0, {0}},
           {{}, -1, {0}},
           {{0, 5}, 10, {0, 5}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.cuts) + " in " + std::to_string(c.duration));
    EXPECT_EQ(sort_dedup_timestamps(c.cuts, c.duration, kFillStepMs), c.moments);
  }
}

// Half the processors search, up to four spans of at least a minute each.
TEST(Scenes, SpansOfTheSearch) {
  // Halving rounds down and the result stays between 1 and 4: 3 processors give 1 span, 6 give 3
  // and 64 give 4. An unknown count of 0 still gives one span.
  for (auto [processors, spans] : std::to_array<std::pair<unsigned, std::size_t>>(
           {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {6, 3}, {8, 4}, {64, 4}})) {
    EXPECT_EQ(scene_spans_at_once(processors), spans) << processors;
  }
  struct Case {
    int64_t duration;
    std::size_t spans;
    std::vector<int64_t> starts;
  };
  // The spans are equal parts of the length, and fewer are made than asked for when they would
  // fall under a minute. 130'000 ms asked for in 4 holds two whole minutes, so it becomes 2 spans
  // of 65'000, while 119'999 stays whole. Zero spans or a length of zero or less gives one span
  // from 0.
  for (const auto& c : std::vector<Case>{
           {600'000, 3, {0, 200'000, 400'000}},
           {3'600'000, 8, {0, 900'000, 1'800'000, 2'700'000}},
           {130'000, 4, {0, 65'000}},
           {119'999, 3, {0}},
           {600'000, 1, {0}},
           {600'000, 0, {0}},
           {0, 3, {0}},
           {-5, 2, {0}},
       }) {
    EXPECT_EQ(scene_span_starts(c.duration, c.spans), c.starts) << c.duration << " " << c.spans;
  }
}

// Cuts as the pass prints them (in order) settle the moments of the scenes
// they close: a prefix of the final list. A cut out of order or repeated,
// or one past the end, settles nothing; a list printed out of order (which
// ffmpeg does not do) may settle moments the final list lacks.
TEST(Scenes, SettledMomentsArePartOfTheFinalList) {
  struct Case {
    std::vector<int64_t> cuts;
    int64_t duration;
    std::vector<int64_t> settled;
    // True when the cuts come in rising order, which is the condition for the prefix rule to hold.
    bool in_order;
  };
  // A scene settles only when a later cut closes it. With cuts 12'345 and 60'000 the first settles
  // 0 and the second settles 12'345 and 32'345; 60'000 and 80'000 wait, as nothing has closed the
  // last scene.
  for (const auto& c : std::vector<Case>{
           {{}, 95'000, {}, true},
           {{12'345, 60'000}, 95'000, {0, 12'345, 32'345}, true},
           {{0, 40'000, 95'000, 96'000}, 95'000, {0, 20'000}, true},
           {{25'000}, 20'000, {}, true},
           {{31'400, 31'400, 5'000, 90'000}, 95'000, {0, 20'000, 31'400, 51'400, 71'400}, false},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.cuts) + " in " + std::to_string(c.duration));
    SettledMoments settled(c.duration);
    std::vector<int64_t> moments;
    // Each call returns just the moments that this cut settled, so joining the returns gives the
    // whole settled list.
    for (int64_t cut : c.cuts) std::ranges::copy(settled.add(cut), std::back_inserter(moments));
    EXPECT_EQ(moments, c.settled);
    // In the unordered case the settled list holds 20'000, but the final list does not: the late
    // cut at 5'000 starts the fill anew, and its filler at 25'000 is too close to 31'400.
    if (!c.in_order) continue;
    const std::vector<int64_t> final = sort_dedup_timestamps(c.cuts, c.duration, kFillStepMs);
    // This must stop the test when it fails, because std::equal below reads as many elements of
    // the final list as there are settled moments.
    ASSERT_LE(moments.size(), final.size());
    EXPECT_TRUE(std::equal(moments.begin(), moments.end(), final.begin()));
  }
}

// The text "40000" occurs once, which lets a later test swap the length by searching for it. There
// is no "video_stream" member, so a test that needs one adds it.
constexpr std::string_view kSource =
    R"({"title":"t","duration_ms":40000,"uploader":null,"language":null,"chapters":[],)"
    R"("subtitle_langs":[],"auto_caption_langs":[],"webpage_url":null,"is_live":false})";

class ScenesStage : public testing::MediaStageTest {
 protected:
  void SetUp() override { make_job("/videos/talk.mp4", records::SourceKind::file); }

  // Builds a new context for each call, so one test can run the stage several times on the same
  // job.
  std::expected<void, StageError> run() {
    auto ctx = context(records::Stage::scenes);
    return run_scenes_stage(services(), *ctx);
  }
};

TEST_F(ScenesStage, CutsFromBothStreamsBecomeScenesJson) {
  std::string source(kSource);
  // Inserting before the last character puts the member inside the closing brace of the object.
  source.insert(source.size() - 1, R"(,"video_stream":2)");  // the probe's choice
  testing::write_file(job_dir() / "source.json", source);
  testing::write_file(job_dir() / "scenes.json", "[1,2,3]");  // an earlier run's
  // The later cut comes on standard output and the earlier one on standard error, so the stage has
  // to read both streams and sort what it finds. 2.0004 s rounds to 2000 ms.
  runner_.replies.push_back(
      {.stdout_lines = {"[Parsed_showinfo_1 @ 0x1] n:0 pts:25000 pts_time:25.0 duration:1"},
       .stderr_lines = {"[Parsed_showinfo_1 @ 0x1] n:1 pts:2 pts_time:2.0004",
                        "frame=  400 fps=0.0 q=-0.0 Lsize=N/A time=00:00:40.00"}});
  ASSERT_TRUE(run());
  ASSERT_EQ(runner_.ran.size(), 1u);
  // The "0:2" is the stream number from "source.json". The program receives these arguments in
  // this order, so a change to the filter or its threshold has to be made here too.
  EXPECT_EQ(runner_.ran[0].args,
            (std::vector<std::string>{"-hide_banner", "-nostats", "-an", "-i",
                                      "file:" + (job_dir() / "video.mp4").string(), "-map", "0:2",
                                      "-vf", "select='gt(scene,0.3)',showinfo", "-fps_mode", "vfr",
                                      "-f", "null", "-"}));
  // The earlier content is replaced, not extended. No filler appears: 22'000 would lie 3 seconds
  // before the cut at 25'000, and 45'000 is past the 40-second end.
  EXPECT_EQ(testing::read_file(job_dir() / "scenes.json"), "[0,2000,25000]");
  auto progress = events_->of<jobs::JobProgress>();
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].message, "3 candidate moments");
}

TEST_F(ScenesStage, Endings) {
  struct Case {
    std::string name;
    testing::FakeProcessRunner::Reply reply;
    StageError error;
  };
  // A failed ffmpeg run becomes a permanent error with a fixed sentence instead of ffmpeg's own
  // text, while an interruption passes through unchanged.
  for (auto& c : std::vector<Case>{
           {"ffmpeg fails",
            {.stderr_lines = {"file:/x/video.mp4: No such file or directory"}, .code = 1},
            StageError::permanent(std::string(kNoReadablePictures))},
           {"stop request", {.error = StageError::interrupted()}, StageError::interrupted()},
       }) {
    SCOPED_TRACE(c.name);
    // With a usable length in place the stage starts no ffprobe, so the one scripted reply goes to
    // ffmpeg.
    testing::write_file(job_dir() / "source.json", std::string(kSource));
    runner_.replies.clear();
    runner_.replies.push_back(c.reply);
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // An ending without success leaves no file that could be taken for a result.
    EXPECT_FALSE(std::filesystem::exists(job_dir() / "scenes.json"));
  }
}

// A "source.json" whose length is missing, text, null, out of range or no
// length at all is mended from the video file as the probe measures it,
// keeping what else it holds; a file that tells no length either ends the
// stage with that sentence.
TEST_F(ScenesStage, ALengthSourceJsonDoesNotTellIsMeasuredFromTheFile) {
  // Puts the value in unquoted, as raw JSON, so a case that wants text brings its own quotes.
  auto with_duration = [](std::string_view value) {
    return std::string(kSource).replace(kSource.find("40000"), 5, value);
  };
  // The reply is one JSON document split over two lines, so the lines have to be joined before
  // parsing. Its 61.000000 seconds become 61000 ms.
  const testing::FakeProcessRunner::Reply ffprobe{
      .stdout_lines = {R"({"streams":[{"index":2,"codec_type":"video"}],)",
                       R"("format":{"duration":"61.000000","tags":{}}})"}};
  struct Case {
    std::string name;
    std::optional<std::string> source;  // none: no "source.json"
    std::string title;                  // kept from the file when it reads
  };
  for (const auto& c : std::vector<Case>{
           {"no source.json", std::nullopt, "video"},
           {"duration 0", with_duration("0"), "t"},
           {"negative duration", with_duration("-40000"), "t"},
           {"duration as text", with_duration(R"("forty seconds")"), "t"},
           {"duration null", with_duration("null"), "t"},
           {"duration 1e300", with_duration("1e300"), "t"},
           {"past the longest video", with_duration("999999999999"), "t"},
           {"not a SourceInfo", "{}", "video"},
       }) {
    SCOPED_TRACE(c.name);
    // Both files are removed first: the round before left a mended "source.json" with a good
    // length, and a "scenes.json" that would satisfy the last check.
    std::filesystem::remove(job_dir() / "source.json");
    std::filesystem::remove(job_dir() / "scenes.json");
    if (c.source) testing::write_file(job_dir() / "source.json", *c.source);
    testing::write_file(job_dir() / "video.mp4", "a video");
    runner_.ran.clear();
    // Replies are used in order: the first run is the ffprobe measurement, the second the ffmpeg
    // search, whose empty reply means no cuts.
    runner_.replies = {ffprobe, {}};
    auto r = run();
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(runner_.ran.size(), 2u);
    EXPECT_EQ(runner_.ran[0].program, program_path(sidecar::Sidecar::ffprobe));
    // The measured length has to reach the file on disk as well as the job's row, so both are read
    // back.
    auto mended = media::load_source_info(job_dir());
    ASSERT_TRUE(mended) << mended.error().text();
    EXPECT_EQ(mended->duration_ms, 61000);
    EXPECT_EQ(mended->video_stream, 2);
    EXPECT_EQ(mended->title, c.title);
    EXPECT_EQ(db::fetch_job(pool_, job_.id)->duration_ms, 61000);
    // Three 20-second steps fill a 61-second video.
    EXPECT_EQ(testing::read_file(job_dir() / "scenes.json"), "[0,20000,40000]");
  }

  testing::write_file(job_dir() / "source.json", with_duration("null"));
  std::filesystem::remove(job_dir() / "scenes.json");
  // This format object has no duration, so measuring fails too and the stage ends with a permanent
  // error.
  runner_.replies = {{.stdout_lines = {R"({"streams":[{"codec_type":"video"}],"format":{}})"}}, {}};
  EXPECT_EQ(run().error(), StageError::permanent(std::string(kUnknownVideoLength)));
  EXPECT_FALSE(std::filesystem::exists(job_dir() / "scenes.json"));
}

}  // namespace scenes_test
}  // namespace quillory::pipeline
