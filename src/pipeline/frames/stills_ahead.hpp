// Stills of a job's candidate moments taken ahead of its frames stage.
//
// The frames stage takes one still per candidate moment of "scenes.json",
// and most of those moments are settled long before the scene pass ends:
// a cut that has been printed closes the scene before it. While the scenes
// stage waits for its pass, the dispatcher offers the settled moments here,
// and their stills are taken in batches of `per_batch` into a folder of
// their own ("stills-ahead" in the job folder), with exactly the seek,
// filter, quality and environment the frames stage uses, so each picture is
// the one the stage would take. The frames stage then moves in those it
// needs instead of taking them again; a moment offered that does not become
// a candidate only costs its still.
//
// Nothing here decides what the job keeps: a batch that fails or is stopped
// leaves its stills to the frames stage, which takes them with its own
// rules and errors. The folder is emptied when this starts and removed when
// it goes. Owned by the job worker's thread; the batches run on threads of
// their own, at most `at_once` at a time, each under the job's stop request.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "pipeline/common/proc.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kStillsAheadFolder = "stills-ahead";

class StillsAhead {
 public:
  // Requires: `processes` is safe to call from several threads and outlives
  // this object; `job_dir` holds the job's "video.mp4", whose pictures come
  // from `video_stream` (as "source.json" names it); `duration_ms` is the
  // video's working duration, as the frames stage counts it; `per_batch`
  // the stills one process takes (stills_per_process), at least 1.
  StillsAhead(ProcessRunner& processes, std::filesystem::path ffmpeg, std::filesystem::path job_dir,
              std::optional<std::int64_t> video_stream, std::int64_t duration_ms,
              std::size_t at_once, std::size_t per_batch, util::CancelToken stop);
  // Stops the batches still running, waits for them and removes the folder.
  ~StillsAhead();
  StillsAhead(const StillsAhead&) = delete;
  StillsAhead& operator=(const StillsAhead&) = delete;

  // Queues the stills of the `moments` (candidate moments) not offered
  // before, and starts a batch for every `per_batch` queued while fewer
  // than `at_once` run. Stills left queued wait for the next offer.
  void offer(std::span<const std::int64_t> moments);
  // Waits until no batch runs; what is still queued is left to the stage.
  void finish();
  // Moves the still taken for `time_ms` (a still time, as still_time_ms
  // gives it) to `target`; false when none was taken or it cannot be moved.
  // Requires: finish() called; then any thread, several at once.
  bool adopt(std::int64_t time_ms, const std::filesystem::path& target);

  // The still times taken so far. Requires: finish() called.
  const std::set<std::int64_t>& taken() const { return taken_; }

 private:
  struct Batch;
  void start_batch(std::vector<std::int64_t> times);
  void reap_ended();

  ProcessRunner& processes_;
  const std::filesystem::path ffmpeg_;
  const std::filesystem::path job_dir_;
  const std::filesystem::path folder_;
  const std::optional<std::int64_t> video_stream_;
  const std::int64_t duration_ms_;
  const std::size_t at_once_;
  const std::size_t per_batch_;
  const util::CancelToken stop_;
  std::atomic<bool> dropped_{false};  // set by the destructor: stop the batches
  std::set<std::int64_t> offered_;    // still times queued or taken, worker's thread only
  std::vector<std::int64_t> queued_;  // still times waiting for a batch
  std::mutex mu_;                     // guards taken_ while batches run
  std::set<std::int64_t> taken_;      // still times whose picture is in the folder
  std::vector<std::unique_ptr<Batch>> batches_;
};

}  // namespace quillory::pipeline
