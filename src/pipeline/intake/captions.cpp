/*
 * Fetches one caption track of a linked video and keeps it under a fixed name with its language
 * code beside it. The entry point picks one of two branches: for the user's own video a lack of
 * captions still counts as success, for other linked videos it is an error. Both choose a language
 * from the saved source info, run yt-dlp through one helper and move its file into place through
 * another. Failures of the runner itself, or of keeping a found track, are errors in both.
 */
#include "pipeline/intake/captions.hpp"

#include <system_error>

#include "media/source_info.hpp"
#include "pipeline/intake/download_args.hpp"
#include "util/fsio.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace fs = std::filesystem;
namespace {

using jobs::StageError;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::download";

// Runs the downloader for one track. The output is returned whatever the
// exit code; only the runner's own failures are errors.
std::expected<ProcessOutput, StageError> fetch_captions(const PipelineServices& services,
                                                        jobs::StageContext& context,
                                                        const CaptionChoice& choice) {
  auto program =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::yt_dlp);
  if (!program) return std::unexpected(program.error());
  // yt-dlp is handed ffmpeg's path as an argument, so both programs must resolve before the run.
  auto ffmpeg =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  auto args = subtitle_download_args(context.job.source_url.value_or(""), choice,
                                     context.job_dir / "subs", *ffmpeg);
  if (!args) return std::unexpected(args.error());
  return services.processes->run({*program, std::move(*args), CaptureStdout::no}, {},
                                 context.control->cancel_token());
}

// Moves the downloaded track to "subs.vtt" and notes its code; false when
// none was found. A track that was found but could not be kept is a failure
// another attempt may cure, never a success without captions.
std::expected<bool, StageError> keep_downloaded_captions(const fs::path& job_dir,
                                                         std::string_view code) {
  auto found = find_downloaded_captions(job_dir, code);
  if (!found) return false;
  std::error_code ec;
  // With code "en", "subs.en.vtt" becomes "subs.vtt", replacing a track from an earlier run, and
  // "subs.language" then holds "en".
  fs::rename(*found, job_dir / kCaptionsFile, ec);
  if (ec)
    return std::unexpected(StageError::retryable("could not keep the captions: " + ec.message()));
  if (auto noted = util::write_file_atomic(job_dir / kCaptionsLanguageFile, code); !noted) {
    return std::unexpected(
        StageError::retryable("could not keep the captions: " + noted.error().message()));
  }
  return true;
}

std::expected<void, StageError> required_captions(const PipelineServices& services,
                                                  jobs::StageContext& context) {
  std::error_code ec;
  // Cleared before anything can fail: a human-made track writes no marker, so one left by an
  // earlier run would label it automatic.
  fs::remove(context.job_dir / kAutoCaptionsMarker, ec);
  auto info = media::load_source_info(context.job_dir);
  if (!info) return std::unexpected(no_captions_error());
  auto choice = choose_caption_language(*info, context.job.options.language);
  if (!choice) return std::unexpected(no_captions_error());
  auto output = fetch_captions(services, context, *choice);
  if (!output) return std::unexpected(output.error());
  if (!output->success) {
    log_program_failure(kLogTarget, "yt-dlp", *output);
    return std::unexpected(classify_download_error(output->stderr_tail));
  }
  auto kept = keep_downloaded_captions(context.job_dir, choice->language);
  if (!kept) return std::unexpected(kept.error());
  // A zero exit does not prove that a track was written, so a missing file is reported here as a
  // video without captions.
  if (!*kept) return std::unexpected(no_captions_error());
  if (choice->automatic) {
    (void)util::write_file_atomic(context.job_dir / kAutoCaptionsMarker, "");
  }
  return {};
}

// Success here does not promise captions: unreadable source info, no fitting language, a failed
// download and a missing track all return it, leaving the speech to be recognised. A stop request
// still comes back as an error, through the runner's result.
std::expected<void, StageError> own_video_captions(const PipelineServices& services,
                                                   jobs::StageContext& context) {
  auto info = media::load_source_info(context.job_dir);
  if (!info) return {};
  auto code = choose_subtitle_language(*info, context.job.options.language);
  if (!code) return {};
  // `false` marks the choice as not automatic; this branch writes no marker.
  auto output = fetch_captions(services, context, {*code, false});
  if (!output) return std::unexpected(output.error());
  if (!output->success) {
    util::get_logger(kLogTarget)
        ->warn("subtitle download failed, falling back to transcription: {}", output->stderr_tail);
    return {};
  }
  auto kept = keep_downloaded_captions(context.job_dir, *code);
  if (!kept) return std::unexpected(kept.error());
  return {};
}

}  // namespace

StageError no_captions_error() {
  return StageError::permanent(
      "This video has no captions, and Quillory does not download videos, so there is nothing "
      "to read. If it is your own video, download it from YouTube Studio (or your video "
      "platform), answer Yes and import the file instead.");
}

std::optional<fs::path> find_downloaded_captions(const fs::path& job_dir, std::string_view code) {
  fs::path track = job_dir / ("subs." + std::string(code) + ".vtt");
  std::error_code ec;
  // The error code overload yields false when the path cannot be examined, so that case counts as
  // no track, as does a folder of this name.
  if (!fs::is_regular_file(track, ec)) return std::nullopt;
  return track;
}

std::expected<void, StageError> run_subtitles_stage(const PipelineServices& services,
                                                    jobs::StageContext& context) {
  // Tested before `own_video`, so a local file never reaches the downloader, even when it is
  // marked as the user's own. An unset `own_video` counts as no and takes the strict branch.
  if (context.job.source_kind == records::SourceKind::file) return {};
  if (context.job.options.own_video.value_or(false)) return own_video_captions(services, context);
  return required_captions(services, context);
}

}  // namespace quillory::pipeline
