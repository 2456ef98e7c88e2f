// The audio stage: the job's "video.mp4" becomes "audio.wav" (one channel,
// 16 000 samples per second, 16-bit signed little-endian PCM), the input of
// the speech path of the transcribe stage. ffmpeg runs once, through the
// services' process runner, and overwrites an earlier "audio.wav"; the
// stage keeps the last position its progress lines name (no progress is
// reported from it). Runs on the job worker's thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/intake/download.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kAudioFile = "audio.wav";
// Said when ffmpeg fails on the video; what ffmpeg said goes to the log.
inline constexpr std::string_view kNoReadableSound =
    "Quillory could not read the sound of this video, so it cannot be transcribed.";

// ffmpeg's arguments: the input as "file:" and its absolute path (never a
// protocol or an option), the output as an absolute path. Permanent when a
// path cannot be made absolute.
std::expected<std::vector<std::string>, jobs::StageError> audio_extract_args(
    const std::filesystem::path& video, const std::filesystem::path& audio);

// Errors: tool_command's for ffmpeg; the process runner's endings
// (interrupted, "could not start …", a failed wait); permanent
// kNoReadableSound on a non-zero exit;
// permanent "this video has no audio track to transcribe" when ffmpeg
// succeeded but left no samples (a file of 44 bytes or less, or none).
// Requires: services.probe_cache and services.processes set.
std::expected<void, jobs::StageError> run_audio_stage(const PipelineServices& services,
                                                      jobs::StageContext& context);

}  // namespace quillory::pipeline
