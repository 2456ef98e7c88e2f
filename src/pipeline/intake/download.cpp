#include "pipeline/intake/download.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "db/jobs.hpp"
#include "db/transcript.hpp"
#include "jobs/folder.hpp"
#include "media/frames_file.hpp"
#include "media/scenes_file.hpp"
#include "media/source_info.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/probe.hpp"
#include "sidecar/disk_space.hpp"
#include "util/fsio.hpp"

namespace quillory::pipeline {
namespace fs = std::filesystem;
namespace {

using jobs::StageError;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::download";

// Empty scene and frame lists for a job that takes no stills from its video.
std::expected<void, StageError> write_no_frames(jobs::StageContext& context) {
  for (std::string_view name : {media::kScenesFile, media::kFramesFile}) {
    auto written = util::write_file_atomic(context.job_dir / name, "[]");
    if (!written) return std::unexpected(StageError::permanent(written.error().message()));
  }
  auto cleared = db::replace_frames(context.db, context.job.id, {});
  if (!cleared) return std::unexpected(StageError::retryable(cleared.error().text()));
  return {};
}

StageError copy_failed(std::string_view reason) {
  return StageError::permanent("could not copy the video file: " + std::string(reason));
}

// Why the placed video cannot be used, if it cannot.
std::optional<std::string> placed_file_problem(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(target, ec))) return "it is not a regular file";
  auto size = fs::file_size(target, ec);
  if (ec) return ec.message();
  if (size == 0) return "the file is empty";
  return std::nullopt;
}

// The job keeps the file itself: a symbolic link (a relative one would
// point nowhere from the job folder) is followed first, and what was placed
// must be a non-empty regular file.
std::expected<void, StageError> place_local_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const fs::path file = fs::canonical(source, ec);
  if (ec) return std::unexpected(copy_failed(ec.message()));
  fs::remove(target, ec);  // a missing or stuck file is dealt with below
  ec.clear();
  fs::create_hard_link(file, target, ec);
  if (ec) {
    // Another disk, or a file system without links: copy instead.
    ec.clear();
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(copy_failed(ec.message()));
  }
  if (auto problem = placed_file_problem(target)) {
    fs::remove(target, ec);
    return std::unexpected(copy_failed(*problem));
  }
  return {};
}

// Once the video is here, its own length decides, not what the page
// claimed, and it tells which of its streams the pictures come from. A
// failed look leaves things as they were.
void fill_from_downloaded_file(const PipelineServices& services, jobs::StageContext& context,
                               const fs::path& video) {
  (void)source_info_with_file_length(services, context, video, FileLength::always);
}

// "The video's page says it is 10 hours long. ": what a room test before
// the download went by.
std::string claimed_length_text(int64_t duration_ms) {
  constexpr int64_t kMinuteMs = 60'000;
  constexpr int64_t kHourMs = 60 * kMinuteMs;
  auto counted = [](int64_t n, std::string_view one) {
    return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s");
  };
  std::string length;
  if (duration_ms > media::kLongestVideoMs) {
    length = "over " + counted(media::kLongestVideoMs / kHourMs, "hour");
  } else if (duration_ms >= kHourMs) {
    length = counted((duration_ms + kHourMs / 2) / kHourMs, "hour");
  } else {
    length = counted(std::max<int64_t>((duration_ms + kMinuteMs - 1) / kMinuteMs, 1), "minute");
  }
  return fmt::format("The video's page says it is {} long. ", length);
}

std::expected<void, StageError> download_link(const PipelineServices& services,
                                              jobs::StageContext& context, const std::string& link,
                                              const fs::path& target) {
  auto downloader =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::yt_dlp);
  if (!downloader) return std::unexpected(downloader.error());
  auto ffmpeg =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  auto args = build_download_args(link, target, *ffmpeg);
  if (!args) return std::unexpected(args.error());

  // Video and audio streams report in turn; the highest fraction is kept.
  double highest = 0.0;
  bool seen = false;
  auto on_line = [&](std::string_view line) {
    if (auto fraction = parse_progress_line(line)) {
      seen = true;
      highest = std::max(highest, *fraction);
    }
  };
  auto output = services.processes->run({*downloader, std::move(*args), CaptureStdout::no}, on_line,
                                        context.control->cancel_token());
  if (!output) return std::unexpected(output.error());
  if (!output->success) {
    log_program_failure(kLogTarget, *downloader, *output);
    return std::unexpected(classify_download_error(output->stderr_tail));
  }
  if (seen) jobs::report_progress(context, highest);

  std::error_code ec;
  auto size = fs::file_size(target, ec);
  if (ec || size == 0) {
    return std::unexpected(
        StageError::retryable("the download finished but no video file was produced"));
  }
  fill_from_downloaded_file(services, context, target);
  jobs::report_progress(context, 1.0);
  return {};
}

}  // namespace

std::expected<void, StageError> run_download_stage(const PipelineServices& services,
                                                   jobs::StageContext& context) {
  const records::Job& job = context.job;
  if (!job.source_url) return std::unexpected(StageError::permanent("job has no source"));
  const fs::path target = context.job_dir / kVideoFile;
  const bool has_video = jobs::uses_video(job) == jobs::UsesVideo::yes;

  if (!has_video || job.options.ai_images) {
    if (auto done = write_no_frames(context); !done) return done;
  }
  if (!has_video) {
    jobs::report_progress(context, 1.0, std::string(kNothingDownloaded));
    return {};
  }

  if (job.source_kind == records::SourceKind::file) {
    if (auto missing = missing_source_file(*job.source_url)) return std::unexpected(*missing);
  }
  // An unreadable "source.json" only makes the room test assume no length;
  // a bogus one counts no longer than any stage works with.
  auto info = media::load_source_info(context.job_dir);
  int64_t duration_ms = info ? media::working_duration_ms(info->duration_ms) : 0;
  if (auto short_of_room =
          sidecar::check_disk_space_for_video(*services.disks, context.job_dir, duration_ms)) {
    // A link's length is only the page's word until the file is here.
    if (job.source_kind != records::SourceKind::file && info && info->duration_ms > 0)
      *short_of_room = claimed_length_text(info->duration_ms) + *short_of_room;
    return std::unexpected(StageError::permanent(std::move(*short_of_room)));
  }

  if (job.source_kind == records::SourceKind::file) {
    if (auto placed = place_local_file(*job.source_url, target); !placed) return placed;
    jobs::report_progress(context, 1.0);
    return {};
  }
  return download_link(services, context, *job.source_url, target);
}

}  // namespace quillory::pipeline
