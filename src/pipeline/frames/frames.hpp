// The frames stage: one still of the video at each candidate time of
// "scenes.json", each measured for sharpness and hashed; the sharp,
// distinct ones are kept in the job's "frames" folder, in "frames.json" and
// in the job's frames rows, the others are deleted.
//
// Runs on the job worker's thread. The stills are taken in batches of at
// most kStillsPerRun, each batch by one ffmpeg process with one seeking
// input per still (the same seek, filter and file as a still taken alone);
// when that process fails, the batch's stills are taken again one process
// each, so a still that cannot be taken is skipped alone. Up to
// services.still_batches batches run side by side, each on a thread of its
// own, and the candidates are spread evenly over them (a short list is not
// left to one process while the others idle). Each batch's stills are
// measured up to kMeasuresAtOnce at a time once it and every batch before
// it have ended; their samples, warnings and progress come on the worker's
// thread in candidate order. ffmpeg runs through services.processes (which
// must then be safe to call from several threads; argv only, the video
// given as "file:" and its absolute path) under the job's stop request,
// which is also looked at before every batch and every candidate; a stop or
// a failure ends every batch still running. The "frames" folder is emptied when the stage
// starts; an earlier "frames.json" stays as it was until the new list is
// written at the end. Still ids are built from their times ("f00012500"),
// so every picture file name is a plain id inside the "frames" folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/source_info.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

class StillsAhead;

inline constexpr std::int64_t kStillOffsetMs =
    500;                                           // a still is taken this long after its candidate
inline constexpr std::int64_t kEndMarginMs = 200;  // and never later than this before the end
inline constexpr double kExtractionShare = 0.9;    // of the stage's progress, spent taking stills
inline constexpr std::size_t kStillsPerRun = 16;   // stills one ffmpeg process takes at most
inline constexpr std::size_t kMaxStillBatches = 4;  // still processes running at once at most
inline constexpr std::size_t kMeasuresAtOnce = 4;   // stills decoded and measured at once at most
inline constexpr std::uint64_t kStillProcessBytes = 400ull
                                                    << 20;  // one still process's memory at most

// One still to take: when, and the picture file it goes to.
struct StillShot {
  std::int64_t time_ms = 0;
  std::filesystem::path file;
};

// How many still batches run at once on a machine with `hardware_threads`
// (0 when unknown): half of them, at least 1, at most kMaxStillBatches.
// Each batch decodes on one thread.
std::size_t still_batches_at_once(unsigned hardware_threads);
// services.still_batches when set, else the count for the processors this
// process may use, held so that the batches together stay within a quarter
// of the computer's memory (services.system; not held when unknown).
std::size_t still_batches_at_once(const PipelineServices& services);

// What sizes a still process's memory: the video's working duration and
// its picture size (none when unknown).
struct StillVideo {
  std::int64_t duration_ms = 0;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
};

// How many stills one ffmpeg process may take so that it stays within
// kStillProcessBytes: each seeking input holds its own copy of the file's
// sample index (growing with the length) and a few decoded pictures
// (growing with the picture size; unknown counts as 1280×720, the size
// stills are scaled to). At least 1,
// at most kStillsPerRun.
std::size_t stills_per_process(const StillVideo& video);

// How many stills each batch takes for `candidates` stills with `batches`
// batches at once: an even share of them, at least 1, at most `per_process`
// (itself at most kStillsPerRun).
std::size_t stills_per_batch(std::size_t candidates, std::size_t batches,
                             std::size_t per_process = kStillsPerRun);

// min(candidate + 500, max(duration − 200, 0)); the sum saturates instead of
// overflowing.
std::int64_t still_time_ms(std::int64_t candidate_ms, std::int64_t duration_ms);

// ffmpeg's arguments for one still at `time_ms` of `video`'s stream,
// written to `still`: the seek as seconds with exactly three decimals, the
// input as "file:" + the file, the stream by video_stream_map, one frame, at
// most 1280 pixels wide, JPEG quality 3. Requires: both paths absolute.
std::vector<std::string> still_arguments(const media::VideoSource& video, std::int64_t time_ms,
                                         const std::filesystem::path& still);

// ffmpeg's arguments for several stills of `video` in one run, giving the
// same pictures as still_arguments for each: per shot, in order, one input
// seeking to its time (decoded on one thread), then per shot one output of
// that input's first picture of the same stream, with the same filter and
// quality. Requires: both paths of every shot absolute.
std::vector<std::string> still_batch_arguments(const media::VideoSource& video,
                                               std::span<const StillShot> shots);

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
// `ahead`: stills taken ahead of the stage for this job (finished); each
// one the stage needs is moved in instead of taken again. None: every still
// is taken here, and a "stills-ahead" folder left by an earlier run goes.
std::expected<void, jobs::StageError> run_frames_stage(const PipelineServices& services,
                                                       jobs::StageContext& context,
                                                       StillsAhead* ahead = nullptr);

}  // namespace quillory::pipeline
