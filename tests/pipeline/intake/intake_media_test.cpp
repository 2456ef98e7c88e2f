// The audio and scenes stages with the real ffmpeg on generated media.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "fixtures/built_fixtures.hpp"
#include "media/scenes_file.hpp"
#include "media/wav.hpp"
#include "pipeline/intake/audio.hpp"
#include "pipeline/intake/media_stage_fixture.hpp"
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
    make_job("/videos/talk.mp4", jobs::SourceKind::file);
  }

  void use_video(const std::filesystem::path& file) {
    std::filesystem::copy_file(file, job_dir() / "video.mp4");
  }

  std::expected<void, jobs::StageError> run(jobs::Stage stage) {
    auto ctx = context(stage);
    return stage == jobs::Stage::audio ? run_audio_stage(services(), *ctx)
                                       : run_scenes_stage(services(), *ctx);
  }

  SystemProcessRunner system_runner_;
};

TEST_F(IntakeMedia, AudioIsSixteenKilohertzMonoPcm) {
  use_video(testing::fixture_file("clip.mp4"));  // 2 s with a 44.1 kHz tone
  testing::write_file(job_dir() / "audio.wav", "an earlier run's file");
  auto r = run(jobs::Stage::audio);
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
  auto r = run(jobs::Stage::audio);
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
    auto r = run(jobs::Stage::scenes);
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

}  // namespace
}  // namespace quillory::pipeline
