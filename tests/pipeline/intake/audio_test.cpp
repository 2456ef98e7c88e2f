// The audio stage with a scripted ffmpeg.
#include "pipeline/intake/audio.hpp"

#include <gtest/gtest.h>

#include "pipeline/intake/media_stage_fixture.hpp"

namespace quillory::pipeline {
namespace audio_test {

using jobs::StageError;

// Tests a local-file job. The scripted runner writes no file itself, so run() puts the output in
// place beforehand and then queues the reply the stage will get.
class AudioStage : public testing::MediaStageTest {
 protected:
  // The source path is not what ffmpeg reads: the arguments checked below name video.mp4 in the
  // job folder as input.
  void SetUp() override { make_job("/videos/talk.mp4", records::SourceKind::file); }

  // ffmpeg's run leaves `wav_bytes` bytes as "audio.wav" (none: no file).
  std::expected<void, StageError> run(testing::FakeProcessRunner::Reply reply,
                                      std::optional<size_t> wav_bytes) {
    if (wav_bytes) testing::write_file(job_dir() / "audio.wav", std::string(*wav_bytes, 'x'));
    runner_.replies.push_back(std::move(reply));
    auto ctx = context(records::Stage::audio);
    return run_audio_stage(services(), *ctx);
  }
};

TEST_F(AudioStage, RunsFfmpegOnceWithTheFixedArguments) {
  // 45 bytes is one more than the 44 that Endings expects to be refused as a bare header, so this
  // is the smallest output that counts as sound.
  ASSERT_TRUE(run({.stdout_lines = {"out_time_us=1000", "progress=end"}}, 45));
  ASSERT_EQ(runner_.ran.size(), 1u);
  const auto& req = runner_.ran[0];
  EXPECT_EQ(req.program, program_path(sidecar::Sidecar::ffmpeg));
  EXPECT_EQ(req.capture, CaptureStdout::no);
  // "-y" lets a repeated run overwrite an audio.wav that is already there, where ffmpeg would
  // otherwise ask or give up. The "file:" prefix keeps the path from being read as another
  // protocol.
  EXPECT_EQ(req.args,
            (std::vector<std::string>{
                "-y", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-i",
                "file:" + (job_dir() / "video.mp4").string(), "-vn", "-ac", "1", "-ar", "16000",
                "-c:a", "pcm_s16le", (job_dir() / "audio.wav").string()}));
  // One report, the final one, without a message.
  auto progress = events_->of<jobs::JobProgress>();
  ASSERT_EQ(progress.size(), 1u);
  // The scripted out_time_us line adds no event of its own, so this value, about 0.286, belongs to
  // the end of the stage.
  EXPECT_DOUBLE_EQ(progress[0].progress, 4.0 / 14.0);
  EXPECT_EQ(progress[0].message, std::nullopt);
}

TEST_F(AudioStage, Endings) {
  struct Case {
    std::string name;
    testing::FakeProcessRunner::Reply reply;
    std::optional<size_t> wav_bytes;
    std::optional<StageError> error;  // none: success
  };
  // The failing runs still have a 45-byte file, so their error can come only from the ending of
  // the run, not from the size check. An empty reply stands for a run that succeeded.
  for (auto& c : std::vector<Case>{
           {"ffmpeg's error lines",
            {.stderr_lines = {"a: no such file", "b: failed"}, .code = 1},
            45,
            StageError::permanent(std::string(kNoReadableSound))},
           {"no error lines",
            {.code = 1},
            45,
            StageError::permanent(std::string(kNoReadableSound))},
           {"killed by a signal",
            {.code = std::nullopt},
            45,
            StageError::permanent(std::string(kNoReadableSound))},
           {"header only",
            {},
            44,
            StageError::permanent("this video has no audio track to transcribe")},
           {"no file",
            {},
            std::nullopt,
            StageError::permanent("this video has no audio track to transcribe")},
           {"one sample byte", {}, 45, std::nullopt},
           {"the runner's own ending passes",
            {.error = StageError::interrupted()},
            45,
            StageError::interrupted()},
       }) {
    SCOPED_TRACE(c.name);
    // Without this, "no file" could find the 44-byte file of the case before it and merely repeat
    // "header only", which expects the same error.
    std::filesystem::remove(job_dir() / "audio.wav");
    auto r = run(c.reply, c.wav_bytes);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r);
    }
  }
}

TEST_F(AudioStage, MissingFfmpegIsPermanent) {
  std::filesystem::remove(program_path(sidecar::Sidecar::ffmpeg));
  // The output is large enough and a reply is queued, so the missing program alone explains the
  // failure.
  auto r = run({}, 45);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StageError::permanent("ffmpeg is missing from this installation. "
                                             "Reinstall Quillory to repair it."));
  EXPECT_TRUE(runner_.ran.empty());
}

}  // namespace audio_test
}  // namespace quillory::pipeline
