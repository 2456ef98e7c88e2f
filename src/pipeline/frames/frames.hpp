// The frames stage: one still of the video at each candidate time of
// "scenes.json", each measured for sharpness and hashed; the sharp,
// distinct ones are kept in the job's "frames" folder, in "frames.json" and
// in the job's frames rows, the others are deleted.
//
// Runs on the job worker's thread, one candidate at a time: ffmpeg runs
// through services.processes (argv only, the video given as "file:" and its
// absolute path) under the job's stop request, which is also looked at
// before every candidate. The "frames" folder is emptied when the stage
// starts; an earlier "frames.json" stays as it was until the new list is
// written at the end. Still ids are built from their times ("f00012500"),
// so every picture file name is a plain id inside the "frames" folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/services.hpp"

namespace quillory::pipeline {

inline constexpr std::int64_t kStillOffsetMs =
    500;                                           // a still is taken this long after its candidate
inline constexpr std::int64_t kEndMarginMs = 200;  // and never later than this before the end
inline constexpr double kExtractionShare = 0.9;    // of the stage's progress, spent taking stills

// min(candidate + 500, max(duration − 200, 0)); the sum saturates instead of
// overflowing.
std::int64_t still_time_ms(std::int64_t candidate_ms, std::int64_t duration_ms);

// ffmpeg's arguments for one still at `time_ms` of `video`, written to
// `still`: the seek as seconds with exactly three decimals, the input as
// "file:" + `video`, one frame, at most 1280 pixels wide, JPEG quality 3.
// Requires: both paths absolute.
std::vector<std::string> still_arguments(const std::filesystem::path& video, std::int64_t time_ms,
                                         const std::filesystem::path& still);

// The whole stage. Errors, each leaving "frames.json" and the rows as they
// were:
// - ffmpeg that cannot be used: the error of jobs::tool_command, unchanged;
// - "scenes.json" missing or not a list of integers, the "frames" folder
//   that cannot be made, "frames.json" that cannot be written: permanent
//   with the failure's own text;
// - no still extracted and measured (no candidates, no video, ffmpeg failing
//   every time): permanent "no frames could be extracted from this video";
// - a stop request before a candidate or while ffmpeg runs: interrupted
//   (the stills taken so far stay in the folder);
// - ffmpeg that cannot be started: permanent, waiting for it failing:
//   retryable, both as the process runner words them;
// - the rows that cannot be stored: retryable with the AppError's text.
// A missing or unreadable "source.json" counts as a video of length 0. A
// still that cannot be analysed is skipped with a warning; a candidate
// ffmpeg gives no still for is skipped silently.
// Requires: services.probe_cache and services.processes set.
std::expected<void, jobs::StageError> run_frames_stage(const PipelineServices& services,
                                                       jobs::StageContext& context);

}  // namespace quillory::pipeline
