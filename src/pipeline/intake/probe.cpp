/*
 * Asks yt-dlp or ffprobe about a job's source and stores the answer in the job folder and the job
 * row. run_probe_stage chooses the probe by the kind of source, and both probes go through
 * ask_program, which separates a program that could not be run from one that ran and failed. When
 * a local file's header gives no length, a second ffprobe run derives it from the packets.
 * source_info_with_file_length uses the same local probe to put a file's own values into the info
 * already stored.
 */
#include "pipeline/intake/probe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "db/jobs.hpp"
#include "media/source_info.hpp"
#include "pipeline/intake/download_args.hpp"
#include "util/convert.hpp"
#include "util/fsio.hpp"
#include "util/json_read.hpp"
#include "util/parse_number.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::probe";

// What a probe program wrote to its standard output, and which program it was.
struct ProgramAnswer {
  // Kept so that measure_length_ms can run the same ffprobe again without looking it up a second
  // time.
  std::filesystem::path program;
  std::string stdout_text;
};

// The error of a probe program that ran and failed, from its last error lines.
using FailureOf = StageError (*)(std::string_view stderr_tail);

// Runs `tool` with `args`, its standard output captured, until it ends or
// the job is stopped. A failed run is logged and becomes failure_of's error;
// an unusable program and the runner's own errors pass through.
std::expected<ProgramAnswer, StageError> ask_program(const PipelineServices& services,
                                                     jobs::StageContext& context,
                                                     sidecar::Sidecar tool,
                                                     std::vector<std::string> args,
                                                     FailureOf failure_of) {
  auto program = jobs::tool_command(*services.probe_cache, services.folders, tool);
  if (!program) return std::unexpected(program.error());
  auto output = services.processes->run({*program, std::move(args), CaptureStdout::yes}, {},
                                        context.control->cancel_token());
  if (!output) return std::unexpected(output.error());
  if (!output->success) {
    log_program_failure(kLogTarget, *program, *output);
    return std::unexpected(failure_of(output->stderr_tail));
  }
  return ProgramAnswer{std::move(*program), std::move(output->stdout_text)};
}

// Whatever ffprobe complained about, the user gets this one sentence; ask_program has already
// logged the details. The unused parameter is there to fit FailureOf.
StageError not_a_video_file(std::string_view /*stderr_tail*/) {
  return StageError::permanent(std::string(kNotAVideoFile));
}

std::expected<media::SourceInfo, StageError> probe_link(const PipelineServices& services,
                                                        jobs::StageContext& context,
                                                        const std::string& link) {
  auto args = build_metadata_args(link);
  if (!args) return std::unexpected(args.error());
  auto answer = ask_program(services, context, sidecar::Sidecar::yt_dlp, std::move(*args),
                            &classify_download_error);
  if (!answer) return std::unexpected(answer.error());
  auto info = media::parse_source_info(answer->stdout_text);
  if (!info) return std::unexpected(StageError::permanent(info.error()));
  return std::move(*info);
}

// The end of the last packet of the file's stream; 0 when no packet tells.
std::expected<int64_t, StageError> measure_length_ms(const PipelineServices& services,
                                                     jobs::StageContext& context,
                                                     const std::filesystem::path& program,
                                                     const std::string& path,
                                                     std::optional<int64_t> stream) {
  auto args = ffprobe_packet_args(path, media::video_stream_specifier(stream));
  if (!args) return std::unexpected(args.error());
  // Packets come in stored order, which need not be display order, so the largest end is kept and
  // not the last. The lines "2.00,0.04" and "1.96,0.04" give 2040, not 2000.
  int64_t end = 0;
  // The lines are read as they arrive and not captured, since a long video lists a great many
  // packets.
  auto output = services.processes->run(
      {program, std::move(*args), CaptureStdout::no},
      [&](std::string_view line) { end = std::max(end, packet_end_ms(line).value_or(0)); },
      context.control->cancel_token());
  if (!output) return std::unexpected(output.error());
  if (!output->success) {
    log_program_failure(kLogTarget, program, *output);
    // A failed count is not an error of its own: 0 makes probe_local_video refuse the file for its
    // unknown length. Any end found before the failure is dropped.
    return 0;
  }
  return end;
}

// "source.json" as stored with the probed file's length, stream and
// picture size put in; none when it is missing or not a JSON object, or
// other keys do not read.
std::optional<media::SourceInfo> stored_with_length(const std::filesystem::path& job_dir,
                                                    const media::SourceInfo& probed) {
  // The stored JSON is edited instead of being rebuilt from the probe, so keys the file cannot
  // tell, such as those from the video's page, keep their values.
  auto text = util::read_file_bytes(job_dir / media::kSourceInfoFile);
  if (!text) return std::nullopt;
  auto parsed = util::parse_json_value(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  (*parsed)["duration_ms"] = probed.duration_ms;
  // Values the probe did not find leave the stored ones in place; the length above is replaced in
  // any case.
  if (probed.video_stream) (*parsed)["video_stream"] = *probed.video_stream;
  if (probed.video_width) (*parsed)["video_width"] = *probed.video_width;
  if (probed.video_height) (*parsed)["video_height"] = *probed.video_height;
  auto info = media::parse_video_info(parsed->dump());
  if (!info) return std::nullopt;
  return std::move(*info);
}

}  // namespace

std::expected<media::SourceInfo, StageError> source_info_with_file_length(
    const PipelineServices& services, jobs::StageContext& context,
    const std::filesystem::path& video, FileLength when) {
  // A usable stored length spares the ffprobe run, and neither the file nor the job row is written
  // again.
  if (when == FileLength::when_unknown) {
    auto stored = media::load_source_info(context.job_dir);
    if (stored && media::is_usable_duration_ms(stored->duration_ms)) return std::move(*stored);
  }
  auto probed = probe_local_video(services, context, video.string());
  if (!probed) return std::unexpected(probed.error());
  // Without a readable "source.json" the probe's own result is used alone.
  media::SourceInfo info =
      stored_with_length(context.job_dir, *probed).value_or(*probed);
  if (auto saved = media::save_source_info(context.job_dir, info); !saved)
    return std::unexpected(StageError::permanent(saved.error().message()));
  // No title is passed here, unlike in run_probe_stage: this call is about the length.
  auto stored = db::set_job_source_info(context.db, context.job.id, std::nullopt, info.duration_ms);
  if (!stored) return std::unexpected(StageError::retryable(stored.error().message()));
  return info;
}

// "12.480,0.040" gives 12520. An unreadable length counts as 0, so "12.480,N/A" gives 12480, while
// an unreadable time gives none.
std::optional<int64_t> packet_end_ms(std::string_view line) {
  const std::size_t comma = line.find(',');
  auto time = util::parse_real(line.substr(0, comma));
  if (!time || !std::isfinite(*time)) return std::nullopt;
  std::optional<double> length;
  // The test is needed because npos + 1 wraps round to 0: a line "5.0" would be read again as its
  // own length and give 10000.
  if (comma != std::string_view::npos) length = util::parse_real(line.substr(comma + 1));
  const double seconds = *time + (length && std::isfinite(*length) ? *length : 0.0);
  return util::seconds_to_ms(seconds);
}

std::string moved_or_deleted_sentence(std::string_view path) {
  return fmt::format("The video file \"{}\" was moved or deleted.", path);
}

std::optional<StageError> missing_source_file(const std::string& path) {
  std::error_code ec;
  // A failed check does not prove that the file is gone, so it counts as present and ffprobe gives
  // the verdict.
  if (std::filesystem::exists(path, ec) || ec) return std::nullopt;
  return StageError::permanent(moved_or_deleted_sentence(path));
}

std::expected<media::SourceInfo, StageError> probe_local_video(const PipelineServices& services,
                                                               jobs::StageContext& context,
                                                               const std::string& path) {
  if (auto missing = missing_source_file(path)) return std::unexpected(*missing);
  auto args = ffprobe_args(path);
  if (!args) return std::unexpected(args.error());
  auto answer = ask_program(services, context, sidecar::Sidecar::ffprobe, std::move(*args),
                            &not_a_video_file);
  if (!answer) return std::unexpected(answer.error());
  auto info = media::parse_ffprobe_output(answer->stdout_text, media::default_video_title(path));
  if (!info) return std::unexpected(StageError::permanent(info.error()));
  // 0 is the mark for an unknown length; any other value from the header is taken without counting
  // packets.
  if (info->duration_ms == 0) {
    // The header says nothing usable of the length: count it from the packets.
    auto measured = measure_length_ms(services, context, answer->program, path, info->video_stream);
    if (!measured) return std::unexpected(measured.error());
    if (*measured <= 0)
      return std::unexpected(StageError::permanent(std::string(kUnknownVideoLength)));
    info->duration_ms = media::working_duration_ms(*measured);
  }
  return std::move(*info);
}

std::expected<void, StageError> run_probe_stage(const PipelineServices& services,
                                                jobs::StageContext& context) {
  const records::Job& job = context.job;
  if (!job.source_url) return std::unexpected(StageError::permanent("job has no source"));
  auto info = job.source_kind == records::SourceKind::file
                  ? probe_local_video(services, context, *job.source_url)
                  : probe_link(services, context, *job.source_url);
  if (!info) return std::unexpected(info.error());
  // Tested before anything is saved, so a refused live stream leaves no source info from this run.
  if (info->is_live) {
    return std::unexpected(
        StageError::permanent("live streams can't be processed until they have ended"));
  }
  // The file is written before the job row, and progress is reported only once both hold the
  // answer. A database failure is retryable, and the next run probes afresh and saves the file
  // again.
  if (auto saved = media::save_source_info(context.job_dir, *info); !saved) {
    return std::unexpected(StageError::permanent(saved.error().message()));
  }
  auto stored = db::set_job_source_info(context.db, job.id, info->title, info->duration_ms);
  if (!stored) return std::unexpected(StageError::retryable(stored.error().message()));
  jobs::report_progress(context, 1.0, info->title);
  return {};
}

}  // namespace quillory::pipeline
