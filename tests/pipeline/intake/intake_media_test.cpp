// The audio and scenes stages with the real ffmpeg on generated media.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "fixtures/built_fixtures.hpp"
#include "media/scenes_file.hpp"
#include "media/wav.hpp"
#include "pipeline/intake/audio.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
#include "pipeline/intake/scene_spans.hpp"
#include "pipeline/intake/scenes.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

uint32_t le(std::string_view bytes, size_t at, size_t size) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

class IntakeMedia : public testing::MediaStageTest {
 protected:
  void SetUp() override {
    processes_ = &system_runner_;
    folders_ = {dir_ / "data", "/usr/bin"};
    make_job("/videos/talk.mp4", records::SourceKind::file);
  }

  void use_video(const std::filesystem::path& file) {
    std::filesystem::copy_file(file, job_dir() / "video.mp4");
  }

  std::expected<void, jobs::StageError> run(records::Stage stage) {
    auto ctx = context(stage);
    return stage == records::Stage::audio ? run_audio_stage(services(), *ctx)
                                          : run_scenes_stage(services(), *ctx);
  }

  SystemProcessRunner system_runner_;
};

TEST_F(IntakeMedia, AudioIsSixteenKilohertzMonoPcm) {
  use_video(testing::fixture_file("clip.mp4"));  // 2 s with a 44.1 kHz tone
  testing::write_file(job_dir() / "audio.wav", "an earlier run's file");
  auto r = run(records::Stage::audio);
  ASSERT_TRUE(r) << r.error().text();
  const std::string wav = testing::read_file(job_dir() / "audio.wav");
  ASSERT_GE(wav.size(), 36u);
  ASSERT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(le(wav, 20, 2), 1u);      // PCM
  EXPECT_EQ(le(wav, 22, 2), 1u);      // one channel
  EXPECT_EQ(le(wav, 24, 4), 16000u);  // samples per second
  EXPECT_EQ(le(wav, 34, 2), 16u);     // bits per sample
  auto samples = media::read_wav_samples(wav);
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_NEAR(static_cast<double>(samples->size()), 2.0 * 16000, 800);
}

std::vector<std::string> messages(const util::LogCapture& logs) {
  std::vector<std::string> out;
  for (const util::LogLine& line : logs.lines()) out.push_back(line.target + ": " + line.message);
  return out;
}

// ffmpeg's reason goes to the log; the user reads one sentence.
TEST_F(IntakeMedia, AVideoWithoutSoundGivesOneSentenceAndLogsFfmpegsReason) {
  use_video(testing::fixture_file("intake_mute.mp4"));
  util::LogCapture logs;
  auto r = run(records::Stage::audio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), jobs::StageError::permanent(std::string(kNoReadableSound)));
  const util::LogLine reason{
      "quillory_lib::pipeline::audio", spdlog::level::warn,
      "ffmpeg failed (exit code: 1): Output file #0 does not contain any stream"};
  EXPECT_EQ(std::ranges::count(logs.lines(), reason), 1)
      << ::testing::PrintToString(messages(logs));
}

// The Latin-1 title reaches the stage as one line of ffmpeg's input report,
// before every showinfo line: it must not cost a single cut.
TEST_F(IntakeMedia, ScenesAtTheHardCutsWhateverTheTitleBytes) {
  std::vector<int64_t> first;
  for (std::string_view fixture : {"intake_cuts.mp4", "intake_cuts_latin1.mp4"}) {
    SCOPED_TRACE(fixture);
    std::filesystem::remove(job_dir() / "video.mp4");
    use_video(testing::fixture_file(fixture));  // cuts at 10, 20 and 30 s
    testing::write_file(
        job_dir() / "source.json",
        R"({"title":"t","duration_ms":40000,"uploader":null,"language":null,"chapters":[],)"
        R"("subtitle_langs":[],"auto_caption_langs":[],"webpage_url":null,"is_live":false})");
    auto r = run(records::Stage::scenes);
    ASSERT_TRUE(r) << r.error().text();
    auto moments = media::load_scene_cuts(job_dir());
    ASSERT_TRUE(moments) << moments.error().text();
    ASSERT_EQ(moments->size(), 4u) << testing::read_file(job_dir() / "scenes.json");
    EXPECT_EQ((*moments)[0], 0);
    for (size_t i = 1; i < 4; ++i) EXPECT_NEAR((*moments)[i], 10'000 * static_cast<int64_t>(i), 80);
    if (first.empty()) first = *moments;
    EXPECT_EQ(*moments, first);
  }
}

// Runs the real ffmpeg from any thread and records each run's arguments; a
// run whose "-ss" is `fail_at` ends with exit code 1 instead.
class RecordingRunner final : public ProcessRunner {
 public:
  std::optional<std::string> fail_at;

  std::expected<ProcessOutput, jobs::StageError> run(const ProcessRequest& request,
                                                     const LineCallback& on_line,
                                                     const util::CancelToken& stop) override {
    {
      std::lock_guard lock(mu_);
      ran_.push_back(request.args);
    }
    auto ss = std::ranges::find(request.args, "-ss");
    if (fail_at && ss != request.args.end() && ss[1] == *fail_at)
      return ProcessOutput{.stderr_tail = "scripted failure", .code = 1};
    return system_.run(request, on_line, stop);
  }

  std::vector<std::vector<std::string>> ran() {
    std::lock_guard lock(mu_);
    return ran_;
  }

 private:
  SystemProcessRunner system_;
  std::mutex mu_;
  std::vector<std::vector<std::string>> ran_;
};

class SceneSpansMedia : public IntakeMedia {
 protected:
  const std::filesystem::path ffmpeg_ = "/usr/bin/ffmpeg";

  std::vector<int64_t> whole_search(const std::filesystem::path& video) {
    ScenePass pass = run_scene_pass(system_runner_, ffmpeg_, {video, std::nullopt}, {});
    EXPECT_TRUE(pass.run && pass.run->success);
    return pass.cuts;
  }

  // The search in spans, with what its callback heard.
  std::pair<ScenePass, std::vector<int64_t>> search(RecordingRunner& runner,
                                                    const std::filesystem::path& video,
                                                    const std::vector<int64_t>& starts,
                                                    const util::CancelToken& stop = {}) {
    std::vector<int64_t> heard;
    ScenePass pass = search_scenes(runner, ffmpeg_, {video, std::nullopt}, starts, stop,
                                   [&](int64_t c) { heard.push_back(c); });
    return {std::move(pass), std::move(heard)};
  }
};

// Wherever the spans begin (at a cut, a frame either side of one, closer to
// the start than the lead, near the end), and whatever the file's first
// time, their joined cuts are the whole search's, heard once each in order.
TEST_F(SceneSpansMedia, SpansGiveTheWholeSearchsCuts) {
  for (std::string_view fixture : {"intake_cuts.mp4", "intake_cuts_offset.mp4"}) {
    SCOPED_TRACE(fixture);
    const auto video = testing::fixture_file(fixture);
    const std::vector<int64_t> whole = whole_search(video);
    ASSERT_EQ(whole.size(), 3u);  // about 10, 20 and 30 s
    for (const std::vector<int64_t>& starts : std::vector<std::vector<int64_t>>{
             {0, whole[0]},
             {0, whole[0] - 100, whole[1] + 100},
             {0, 1000, whole[1], whole[2] + 1, 39'000},
         }) {
      SCOPED_TRACE(::testing::PrintToString(starts));
      RecordingRunner runner;
      auto [pass, heard] = search(runner, video, starts);
      ASSERT_TRUE(pass.run) << pass.run.error().text();
      EXPECT_TRUE(pass.run->success);
      EXPECT_EQ(pass.cuts, whole);
      EXPECT_EQ(heard, whole);
      EXPECT_EQ(runner.ran().size(), starts.size());  // the spans alone
    }
  }
}

// A span whose first two frames are not before its start (frames 3 s apart,
// the cut at 15 s its second frame), or a span that fails, gives way to the
// whole search: its cuts, each heard once although some came from spans.
TEST_F(SceneSpansMedia, TheWholeSearchRunsWhenASpanCannotBeTrusted) {
  struct Case {
    std::string_view fixture;
    std::vector<int64_t> starts;
    std::optional<std::string> fail_at;
  };
  for (const Case& c : std::vector<Case>{
           {"sparse_frames.mp4", {0, 14'000}, std::nullopt},
           {"intake_cuts.mp4", {0, 15'000, 25'000}, "23.000"},
           {"intake_cuts.mp4", {0, 15'000, 25'000}, "13.000"},
       }) {
    SCOPED_TRACE(c.fixture);
    const auto video = testing::fixture_file(c.fixture);
    const std::vector<int64_t> whole = whole_search(video);
    ASSERT_FALSE(whole.empty());
    RecordingRunner runner;
    runner.fail_at = c.fail_at;
    auto [pass, heard] = search(runner, video, c.starts);
    ASSERT_TRUE(pass.run) << pass.run.error().text();
    EXPECT_TRUE(pass.run->success);
    EXPECT_EQ(pass.cuts, whole);
    EXPECT_EQ(heard, whole);
    auto whole_args = scene_detect_args({video, std::nullopt});
    ASSERT_TRUE(whole_args);
    EXPECT_EQ(runner.ran().back(), *whole_args);
  }
}

TEST_F(SceneSpansMedia, AStopEndsEverySpanWithoutTheWholeSearch) {
  RecordingRunner runner;
  auto [pass, heard] = search(runner, testing::fixture_file("intake_cuts.mp4"), {0, 20'000},
                              util::CancelToken([] { return true; }));
  ASSERT_FALSE(pass.run);
  EXPECT_EQ(pass.run.error(), jobs::StageError::interrupted());
  EXPECT_EQ(runner.ran().size(), 2u);
}

// The stage divides a long video by the spans it is given and writes the
// moments one search writes.
TEST_F(SceneSpansMedia, TheStageWritesTheSameMomentsInSpans) {
  use_video(testing::fixture_file("review_video.mp4"));  // 290 s
  testing::write_file(
      job_dir() / "source.json",
      R"({"title":"t","duration_ms":290000,"uploader":null,"language":null,"chapters":[],)"
      R"("subtitle_langs":[],"auto_caption_langs":[],"webpage_url":null,"is_live":false})");
  std::vector<std::string> written;
  for (std::size_t spans : {1u, 3u}) {
    SCOPED_TRACE(spans);
    RecordingRunner runner;
    processes_ = &runner;
    PipelineServices services = this->services();
    services.scene_spans = spans;
    auto r = run_scenes_stage(services, *context(records::Stage::scenes));
    ASSERT_TRUE(r) << r.error().text();
    written.push_back(testing::read_file(job_dir() / "scenes.json"));
    EXPECT_EQ(runner.ran().size(), spans);
  }
  EXPECT_EQ(written[0], written[1]);
  auto moments = media::load_scene_cuts(job_dir());
  ASSERT_TRUE(moments);
  EXPECT_GT(moments->size(), 5u);  // its scenes and their fill moments
}

}  // namespace
}  // namespace quillory::pipeline
