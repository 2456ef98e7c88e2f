// The scene pass of a job's video, started ahead of its scenes stage.
//
// The pass decodes every picture of the video and does not depend on the
// sound or the transcript, so the stage dispatcher starts it when the
// audio extraction (or, on a resumed job, the transcription) starts; it
// then runs beside those stages on a thread of its own, and the scenes
// stage takes its outcome instead of running ffmpeg again. The pass writes
// no file: the scenes stage alone writes "scenes.json" and its marker, so
// what a stopped or failed job resumes from is as before.
//
// The pass ends as the process runner ends it; its stop token is the job's
// stop request, so a pause, a cancel or the program's end kills ffmpeg as
// it would in the stage. Owned by one thread (the job worker's); the pass's
// own thread only runs ffmpeg and fills the outcome.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include "pipeline/intake/scenes.hpp"
#include "pipeline/proc.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

class EarlyScenePass {
 public:
  // Starts the pass at once. Requires: `processes` is safe to call from
  // another thread and outlives this object; `stop` may be called from the
  // pass's thread. Throws std::system_error when no thread can be started.
  EarlyScenePass(ProcessRunner& processes, std::filesystem::path ffmpeg,
                 std::filesystem::path video, util::CancelToken stop);
  // A pass still running is stopped (ffmpeg killed within the runner's
  // stop tick) and waited for; its outcome is dropped.
  ~EarlyScenePass();
  EarlyScenePass(const EarlyScenePass&) = delete;
  EarlyScenePass& operator=(const EarlyScenePass&) = delete;

  // Waits for the pass to end and hands over its outcome. Requires: called
  // at most once.
  ScenePass take();

 private:
  std::atomic<bool> dropped_{false};  // set by the destructor: stop at once
  std::optional<ScenePass> outcome_;  // written by the pass's thread before it ends
  std::thread thread_;                // last: it ends before the members it writes
};

}  // namespace quillory::pipeline
