// The audio and scenes stages with the real ffmpeg on generated media.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/wav.hpp"
#include "pipeline/audio.hpp"
#include "pipeline/intake_stage_fixture.hpp"

namespace quillory::pipeline {
namespace {

const std::filesystem::path kMedia = QUILLORY_INTAKE_MEDIA;

// Reads `size` bytes, lowest first: 80 3E 00 00 gives 0x3E80, which is 16000. The cast to unsigned
// char keeps a byte such as 0x80 from being sign-extended over the higher bits. `size` may be at
// most 4, and the caller checks the length, as indexing does not.
uint32_t le(std::string_view bytes, size_t at, size_t size) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

class IntakeMedia : public ::testing::Test {
 protected:
  IntakeMedia() { fx_.real_programs(); }

  // copy_file throws if video.mp4 is already there, so a test calls this once.
  void use_video(const std::string& name) {
    std::filesystem::copy_file(kMedia / name, fx_.job_dir / "video.mp4");
  }

  std::expected<void, jobs::StageError> run(jobs::Stage stage) {
    auto ctx = fx_.context(stage);
    return stage == jobs::Stage::audio ? run_audio_stage(fx_.services, *ctx)
                                       : std::unexpected(jobs::StageError::permanent("?"));
  }

  testing::IntakeStageFixture fx_;
};

TEST_F(IntakeMedia, AudioIsSixteenKilohertzMonoPcm) {
  use_video("av_tone.mp4");  // 3 s of 48 kHz stereo
  // The stage has to replace a file that is already there.
  testing::write_file(fx_.job_dir / "audio.wav", "an earlier run's file");
  auto r = run(jobs::Stage::audio);
  ASSERT_TRUE(r) << r.error().text();
  const std::string wav = testing::read_file(fx_.job_dir / "audio.wav");
  // The last header field read below ends at byte 36, and its fixed offsets hold only if the "fmt
  // " chunk comes first, at byte 12.
  ASSERT_GE(wav.size(), 36u);
  ASSERT_EQ(wav.substr(12, 4), "fmt ");
  EXPECT_EQ(le(wav, 20, 2), 1u);      // PCM
  EXPECT_EQ(le(wav, 22, 2), 1u);      // one channel
  EXPECT_EQ(le(wav, 24, 4), 16000u);  // samples per second
  EXPECT_EQ(le(wav, 34, 2), 16u);     // bits per sample
  auto samples = media::read_wav_samples(wav);
  ASSERT_TRUE(samples) << samples.error();
  // 48000 samples, give or take 50 ms.
  EXPECT_NEAR(static_cast<double>(samples->size()), 3.0 * 16000, 800);
}

TEST_F(IntakeMedia, AVideoWithoutSoundGivesFfmpegsReason) {
  use_video("av_mute.mp4");
  auto r = run(jobs::Stage::audio);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), jobs::StageError::Kind::permanent);
  EXPECT_EQ(r.error().text(),
            "could not extract the audio track: Output file #0 does not contain any stream");
}

}  // namespace
}  // namespace quillory::pipeline
