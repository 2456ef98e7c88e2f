/*
 * Turns the job's video into the sound file that the speech path reads, with a single ffmpeg run.
 * The arguments are built before the run, so a path that cannot be made absolute ends the stage
 * before ffmpeg starts. Afterwards the exit code is judged first and the file's size second, since
 * a successful exit alone does not prove that samples were written.
 */
#include "pipeline/intake/audio.hpp"

#include <cstdint>
#include <optional>
#include <system_error>

#include "media/wav.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/progress_time.hpp"

namespace quillory::pipeline {

namespace fs = std::filesystem;

std::expected<std::vector<std::string>, jobs::StageError> audio_extract_args(
    const fs::path& video, const fs::path& audio) {
  auto video_text = absolute_arg(video);
  if (!video_text) return std::unexpected(video_text.error());
  auto audio_text = absolute_arg(audio);
  if (!audio_text) return std::unexpected(audio_text.error());
  // "-ac", "-ar" and "-c:a" must stay behind "-i": ffmpeg applies options to the next file named,
  // so ahead of it they would describe the input.
  return std::vector<std::string>{
      "-y",   "-hide_banner",        "-loglevel", "error", "-nostats", "-progress", "pipe:1",
      "-i",   "file:" + *video_text, "-vn",       "-ac",   "1",        "-ar",       "16000",
      "-c:a", "pcm_s16le",           *audio_text,
  };
}

std::expected<void, jobs::StageError> run_audio_stage(const PipelineServices& services,
                                                      jobs::StageContext& context) {
  auto ffmpeg =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  const fs::path audio = context.job_dir / kAudioFile;
  auto args = audio_extract_args(context.job_dir / kVideoFile, audio);
  if (!args) return std::unexpected(args.error());
  ProcessRequest request{*ffmpeg, std::move(*args), CaptureStdout::no};
  std::optional<int64_t> position_ms;  // the last position ffmpeg reported
  const LineCallback keep_position = [&position_ms](std::string_view line) {
    if (std::optional<int64_t> t = parse_progress_time(line)) position_ms = t;
  };
  auto out = services.processes->run(request, keep_position, context.control->cancel_token());
  if (!out) return std::unexpected(out.error());
  if (!out->success) {
    log_program_failure("quillory_lib::pipeline::audio", *ffmpeg, *out);
    return std::unexpected(jobs::StageError::permanent(std::string(kNoReadableSound)));
  }
  std::error_code ec;
  auto size = fs::file_size(audio, ec);
  // `ec` is tested first because a failed file_size returns the largest value, which would pass
  // the size test. 44 bytes is a bare header and fails; 46 holds one 16-bit sample and passes.
  if (ec || size <= media::kWavHeaderBytes) {
    return std::unexpected(
        jobs::StageError::permanent("this video has no audio track to transcribe"));
  }
  jobs::report_progress(context, 1.0);
  return {};
}

}  // namespace quillory::pipeline
