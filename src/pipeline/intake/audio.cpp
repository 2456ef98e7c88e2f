#include "pipeline/intake/audio.hpp"

#include <system_error>

#include "media/wav.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;

// A relative job folder (only in tests) still reaches ffmpeg as a full path.
std::string absolute_text(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  return (ec ? path : full).string();
}

}  // namespace

std::vector<std::string> audio_extract_args(const fs::path& video, const fs::path& audio) {
  return {"-y",
          "-hide_banner",
          "-loglevel",
          "error",
          "-nostats",
          "-progress",
          "pipe:1",
          "-i",
          "file:" + absolute_text(video),
          "-vn",
          "-ac",
          "1",
          "-ar",
          "16000",
          "-c:a",
          "pcm_s16le",
          absolute_text(audio)};
}

std::expected<void, jobs::StageError> run_audio_stage(const PipelineServices& services,
                                                      jobs::StageContext& context) {
  auto ffmpeg =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  const fs::path audio = context.job_dir / kAudioFile;
  ProcessRequest request{*ffmpeg, audio_extract_args(context.job_dir / kVideoFile, audio),
                         CaptureStdout::no};
  auto out = services.processes->run(request, {}, context.control->cancel_token());
  if (!out) return std::unexpected(out.error());
  if (!out->success) {
    return std::unexpected(
        jobs::StageError::permanent("could not extract the audio track: " + out->stderr_tail));
  }
  std::error_code ec;
  auto size = fs::file_size(audio, ec);
  if (ec || size <= media::kWavHeaderBytes) {
    return std::unexpected(
        jobs::StageError::permanent("this video has no audio track to transcribe"));
  }
  jobs::report_progress(context, 1.0);
  return {};
}

}  // namespace quillory::pipeline
