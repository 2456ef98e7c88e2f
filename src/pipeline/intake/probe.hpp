// The probe stage: learns what the job's source is before anything is
// downloaded, writes it as "source.json" and stores the job's title and
// duration.
//
// A link is asked of the downloader ("-J"), a local file of ffprobe; either
// answer becomes one SourceInfo. Nothing is written before both the program
// and the reading of its answer succeeded, and a live stream is refused, so
// a failed probe leaves no "source.json" and an unchanged job row (except
// when the row update itself fails after the file was written). The stop
// request is honoured while the program runs. Worker thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jobs/stage.hpp"
#include "media/source_info.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

// Said when ffprobe cannot read a file; what ffprobe said goes to the log.
inline constexpr std::string_view kNotAVideoFile =
    "This file is not a video Quillory can read. Choose another file.";

// Said when neither the file's header nor its packets tell its length.
inline constexpr std::string_view kUnknownVideoLength =
    "Quillory could not read how long this video is.";

// The end of one line of ffprobe_packet_args: its time plus its duration,
// in whole milliseconds; none for a line whose time does not read (a
// duration that does not read counts 0).
std::optional<int64_t> packet_end_ms(std::string_view line);

// Said when the job's video file is gone from the path it was started with.
std::string moved_or_deleted_sentence(std::string_view path);

// Permanent moved_or_deleted_sentence when nothing is at `path` (a link
// that points nowhere included); none when something is, or when looking
// failed (the caller's own step then says why).
std::optional<jobs::StageError> missing_source_file(const std::string& path);

// What ffprobe reports of a local video file. Permanent: the program
// unusable, kNotAVideoFile, output that does not read, "this file has no
// video track", and missing_source_file's error before ffprobe runs. When
// the report gives no usable length, ffprobe lists the chosen stream's
// packets and the last one's end is the length (at most 100 hours);
// permanent kUnknownVideoLength when that gives none either.
std::expected<media::SourceInfo, jobs::StageError> probe_local_video(
    const PipelineServices& services, jobs::StageContext& context, const std::string& path);

// When the job's own video file decides its length: only when
// "source.json" tells none a video can have, or always (a page's claim
// gives way to the file once it is downloaded).
enum class FileLength { when_unknown, always };

// "source.json" with the length of the job's video file `video`: as stored
// when `when` is when_unknown and it reads with a usable duration; else
// with the length probe_local_video finds in the file (its header, then its
// packets) and its picture stream, the other keys kept as far as they read
// (a duration that is text, null or out of range loses nothing else),
// written back and stored in the job row. Errors: probe_local_video's;
// permanent with the file system's text when "source.json" cannot be
// written; retryable when the job row cannot be updated.
std::expected<media::SourceInfo, jobs::StageError> source_info_with_file_length(
    const PipelineServices& services, jobs::StageContext& context,
    const std::filesystem::path& video, FileLength when);

// Permanent: "job has no source", a link that is not http(s), the program
// unusable, ffprobe failing (kNotAVideoFile), output that does not read,
// "this file has no video track", "live streams can't be processed until they have ended", or
// "source.json" not written. The downloader's own failures are sorted by
// classify_download_error. Retryable: the job row could not be updated.
// Requires: services.probe_cache and services.processes set.
std::expected<void, jobs::StageError> run_probe_stage(const PipelineServices& services,
                                                      jobs::StageContext& context);

}  // namespace quillory::pipeline
