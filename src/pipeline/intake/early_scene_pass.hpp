// The scene pass of a job's video, started ahead of its scenes stage.
//
// The pass decodes every picture of the video and does not depend on the
// sound or the transcript, so the stage dispatcher starts it when the
// audio extraction (or, on a resumed job, the transcription) starts; it
// then runs beside those stages on a thread of its own, and the scenes
// stage takes its outcome instead of running ffmpeg again. The pass writes
// no file: the scenes stage alone writes "scenes.json" and its marker, so
// what a stopped or failed job resumes from is as before. While it runs,
// the cuts it has printed so far can be read, so that work which needs
// only settled scenes can start before it ends.
//
// The pass ends as the process runner ends it; its stop token is the job's
// stop request, so a pause, a cancel or the program's end kills ffmpeg as
// it would in the stage. Owned by one thread (the job worker's); the pass's
// own thread (and those of its spans) only run ffmpeg and fill the outcome.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pipeline/common/proc.hpp"
#include "pipeline/intake/scenes.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

class EarlyScenePass {
 public:
  // Starts the pass at once, in the spans beginning at `span_starts` (see
  // search_scenes). Requires: `processes` is safe to call from other
  // threads and outlives this object; `stop` may be called from the pass's
  // threads. Throws std::system_error when no thread can be started.
  EarlyScenePass(ProcessRunner& processes, std::filesystem::path ffmpeg, media::VideoSource video,
                 std::vector<int64_t> span_starts, util::CancelToken stop);
  // A pass still running is stopped (ffmpeg killed within the runner's
  // stop tick) and waited for; its outcome is dropped.
  ~EarlyScenePass();
  EarlyScenePass(const EarlyScenePass&) = delete;
  EarlyScenePass& operator=(const EarlyScenePass&) = delete;

  // Cuts printed after the first `known` ones, in the order printed, and
  // whether the pass has ended (its outcome is then ready to take).
  struct Progress {
    std::vector<int64_t> new_cuts;
    bool ended = false;
  };
  // Returns once more than `known` cuts are printed, the pass has ended, or
  // `wait` has passed, whichever comes first.
  Progress wait_for_cuts(std::size_t known, std::chrono::milliseconds wait);

  // Waits for the pass to end and hands over its outcome. Requires: called
  // at most once.
  ScenePass take();

 private:
  std::atomic<bool> dropped_{false};  // set by the destructor: stop at once
  std::mutex mu_;                     // guards cuts_ and ended_
  std::condition_variable changed_;   // a cut printed, or the pass ended
  std::vector<int64_t> cuts_;
  bool ended_ = false;
  std::optional<ScenePass> outcome_;  // written by the pass's thread before it ends
  std::thread thread_;                // last: it ends before the members it writes
};

}  // namespace quillory::pipeline
