#include "pipeline/intake/early_scene_pass.hpp"

#include <utility>

namespace quillory::pipeline {
namespace {

// An exception on the pass's thread would end the program; it fails the
// pass with the sentence the worker gives a stage that throws.
ScenePass guarded_pass(ProcessRunner& processes, const std::filesystem::path& ffmpeg,
                       const std::filesystem::path& video, const util::CancelToken& stop) {
  try {
    return run_scene_pass(processes, ffmpeg, video, stop);
  } catch (...) {
    return ScenePass{std::unexpected(jobs::StageError::permanent(jobs::exception_sentence())), {}};
  }
}

}  // namespace

EarlyScenePass::EarlyScenePass(ProcessRunner& processes, std::filesystem::path ffmpeg,
                               std::filesystem::path video, util::CancelToken stop)
    : thread_([this, &processes, ffmpeg = std::move(ffmpeg), video = std::move(video),
               stop = std::move(stop)] {
        const util::CancelToken stop_or_dropped(
            [this, &stop] { return dropped_.load() || stop.cancelled(); });
        outcome_ = guarded_pass(processes, ffmpeg, video, stop_or_dropped);
      }) {}

EarlyScenePass::~EarlyScenePass() {
  dropped_ = true;
  if (thread_.joinable()) thread_.join();
}

ScenePass EarlyScenePass::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(*outcome_);
}

}  // namespace quillory::pipeline
